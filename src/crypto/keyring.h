// Keyring: the user's secret key for the session, and decryption with it.
//
// It decides which key source is in effect, unlocks the key either from a key
// file or from GnuPG (exported through loopback and held in memory), or puts
// itself in agent mode where gpg decrypts and gpg-agent asks for the
// passphrase. An unlocked key is wiped whenever the keyring drops it.
//
// One lock guards every field. Every operation holds it for its whole run,
// including gpg runs and key-file parsing (so call those off the interface
// thread), except Decrypt, which holds it only to take a reference to the key.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

class OpenPGPKey;

// The user's own public key: 40 upper-case hex (or empty) and the key block.
struct OwnKey {
  std::string fingerprint;
  std::string armored;
};

// The OpenPGP library in use and its cryptography back end:
// "RNP 0.16.2 (OpenSSL 3.0.11)".
std::string RnpVersion();

// The key source: "auto", "gpg" or "file". Any other text acts as "auto".
using KeySource = std::string;
inline constexpr std::string_view kKeySourceAuto = "auto";
inline constexpr std::string_view kKeySourceGPG = "gpg";
inline constexpr std::string_view kKeySourceFile = "file";

// The settings a keyring is built from.
struct KeyringOpts {
  KeySource Source;            // empty: "auto"
  std::string SecretKeyFile;   // path of the key file, may be empty
  std::string GPGFingerprint;  // chosen GnuPG key: fingerprint or key ID, may be empty
};

class Keyring {
 public:
  // Takes the settings. The source is resolved later, by the first call
  // that needs it (which may run gpg), so building a keyring is cheap enough
  // for a program that has not drawn anything yet.
  explicit Keyring(const KeyringOpts& opts);
  ~Keyring();
  Keyring(const Keyring&) = delete;
  Keyring& operator=(const Keyring&) = delete;

  // Recomputes and returns the source in effect, "gpg" or "file".
  KeySource Resolve();
  // The source in effect, resolving only the first time.
  KeySource Source();
  // The configured source.
  KeySource ConfigSource() const;
  // The configured key-file path.
  std::string Path() const;
  // The configured or selected GnuPG key (upper case, no spaces).
  std::string GPGFingerprint() const;

  // Takes new settings (an empty source keeps the current one): the
  // unlocked key is dropped and the source resolved again, unless the
  // settings name the same source, key file and GnuPG key as before.
  void SetConfig(const KeyringOpts& opts);
  // SetConfig with a new key-file path and the other settings unchanged.
  void SetPath(std::string path);

  // The fingerprint of the key in use, else the configured GnuPG key.
  std::string Fingerprint() const;
  // An unlocked key is held, or agent mode is on.
  bool IsUnlocked() const;
  // Agent mode: gpg decrypts.
  bool UsesAgent() const;
  // Whether a key is set up for the source in effect (resolves).
  bool HasKeyConfigured();
  // Drops (and wipes) the unlocked key and leaves agent mode.
  void Clear();

  // Whether Unlock needs a passphrase: always true for GnuPG; for a key file,
  // whether its secret key is passphrase-protected.
  Result<bool> NeedsPassphrase();
  // Unlocks the key of the source in effect. With GnuPG and an empty
  // passphrase, enters agent mode. A failure leaves the keyring as it was.
  Status Unlock(std::string_view passphrase);
  // The public part of the user's own key, for what is encrypted to oneself
  // (drafts): the unlocked key's; else, with GnuPG, the configured key as gpg
  // exports it; else the key file's, read without unlocking it. `fingerprint`
  // is empty when only a key ID is configured for GnuPG. May run gpg.
  Result<OwnKey> OwnPublicKey();
  // Decrypts an armored OpenPGP message (at most 256 KiB) to its plaintext
  // (at most 128 KiB). A message with packets after its encrypted part is
  // refused on both paths (CheckMessageShape), one with a second literal
  // packet inside by gpg; the in-process library reads the first literal
  // packet and never hands over the rest to be checked. Safe to run while
  // other operations run. A request on `stop` ends a gpg run early.
  Result<std::string> Decrypt(std::string_view armored, std::stop_token stop = {}) const;

 private:
  KeySource resolveLocked();
  void clearLocked();
  Status unlockGPGLocked(std::string_view passphrase);
  Status unlockFileLocked(std::string_view passphrase);
  Status loadKeyBytesLocked(std::string_view bytes, std::string_view passphrase);

  mutable std::mutex mu_;
  KeySource source_;
  std::string path_;
  std::string gpg_fingerprint_;
  KeySource resolved_;
  std::shared_ptr<OpenPGPKey> unlocked_;
  std::string fp_;
  bool gpg_agent_ready_ = false;
};

// A keyring built from the settings (runs nothing; see the constructor).
std::unique_ptr<Keyring> NewKeyring(const KeyringOpts& opts);

// Tests: `gate` runs inside every Decrypt, after it has taken the key and
// before it uses it, so that a test can change the keyring while a
// decryption holds its key. An empty function removes it.
void SetDecryptGateForTest(std::function<void()> gate);

}  // namespace zelvo::crypto
