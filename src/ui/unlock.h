// The unlock screen: makes the secret key ready before the user reads
// messages. With a key file it asks for the file's passphrase (or unlocks an
// unprotected file by itself); with GnuPG it selects the key for gpg-agent,
// or takes a passphrase and unlocks the key in memory; with GnuPG but no
// secret key it generates an anonymous key pair in one key press.
//
// While the passphrase field is shown every printable key is typed into it,
// so any passphrase can be entered: the screen's own keys there are "enter",
// "esc" and "ctrl+s" (the root model quits on "ctrl+c").
//
// Nothing the screen shows is read on the interface thread: the start
// command reads the keyring and the settings and reports them with its
// outcome in one unlockStartMsg.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crypto/gpg.h"
#include "tui/msg.h"
#include "tui/widgets/spinner.h"
#include "tui/widgets/text_input.h"
#include "ui/key_map.h"
#include "ui/msgs.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the unlock screen's keys do: one table while the passphrase field is
// shown (it takes every printable key), one while it is not.
enum class UnlockKey { kOther, kEnter, kSettings, kSkip, kQuit, kGenerate };
const KeyMap<UnlockKey>& UnlockPassphraseKeys();
const KeyMap<UnlockKey>& UnlockKeys();

// The placeholder of the passphrase field.
inline constexpr std::string_view kPassphrasePlaceholder =
    "passphrase (optional with gpg-agent / pinentry)";
// The most characters a passphrase may have.
inline constexpr int kPassphraseLimit = 512;

struct unlockModel {
  std::shared_ptr<Session> session;
  Origin origin;         // carried by this screen's requests
  tui::TextInput input;  // the passphrase field
  int width = 0;
  int height = 0;
  std::string err;          // error line; empty when none
  std::string info;         // information line; empty when none
  bool busy = false;        // an unlock attempt is running
  bool generating = false;  // key generation or the claim after it is running
  tui::Spinner spinner;     // turns while a key is generated
  // The key is unlocked and the inbox asked for. A second attempt that ends
  // after the first (the start command's and a typed enter) must not rebuild
  // the inbox the user is already in.
  bool unlocked = false;
  std::string source;  // the key source shown: "gpg" or "file"; empty until read
  std::vector<crypto::SecretKeyInfo> gpgKeys;  // the GnuPG secret keys last listed

  // What the start command read (empty until its unlockStartMsg arrives).
  bool loaded = false;
  std::string keyFile;             // the settings' key-file path
  std::string cfgFingerprint;      // the settings' GnuPG key
  std::string keyringFingerprint;  // the keyring's GnuPG key
  bool gpgFound = false;

  // Input width: width − 16, at least 20 and at most 56.
  void SetSize(int w, int h);
  // The start command: reads the key state and lists the GnuPG keys, or
  // checks the key file and unlocks it when it has no passphrase.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Unlocks with the passphrase field's text (settings instead when no key is
  // set up at all). Yields keyUnlockedMsg, errMsg or navigateMsg.
  tui::Cmd tryUnlock();
  // A key, with the message it came in (for the passphrase field).
  tui::Cmd handleKey(const tui::KeyMsg& key, const tui::Msg& msg);
  // Sets `generating` and returns generateGPGKeyCmd.
  tui::Cmd startGenerating();
  // Whether the passphrase field is on screen (all but GnuPG without keys).
  bool passphraseShown() const;
};

// A fresh unlock screen; what it shows arrives with its start command.
unlockModel newUnlockModel(std::shared_ptr<Session> session);

// The information line for a key state before anything was listed.
std::string unlockInfo(std::string_view source, std::string_view key_file, bool gpg_found);

// The information line after the GnuPG keys were listed.
std::string unlockKeysInfo(const std::vector<crypto::SecretKeyInfo>& keys,
                           std::string_view cfg_fingerprint, std::string_view keyring_fingerprint);

// The start command alone (what Init returns), for a session.
tui::Cmd unlockStartCmd(std::shared_ptr<Session> session, std::string origin);

// Generates an anonymous GnuPG key pair (no time limit: it ends when gpg
// does). Yields gpgKeyGeneratedMsg with the new key, or errMsg.
tui::Cmd generateGPGKeyCmd(std::string origin);

// `text` cut to `n` characters: longer texts keep n − 1 and end in "…".
std::string shortenText(std::string_view text, int n);

}  // namespace zelvo::ui
