// The screens of the interface and every message that travels between the
// commands, the screens and the root model.
//
// Results of background work carry what they answer (a sender hash, a
// generation), so a screen can tell a late answer for something it has left
// behind and drop it.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/types.h"
#include "config/config.h"
#include "config/contacts.h"
#include "crypto/gpg.h"
#include "crypto/served_key.h"
#include "tui/msg.h"
#include "ui/contact_book.h"
#include "util/error.h"

namespace zelvo::ui {

// Which screen is current. Values outside 0..10 are "unknown screens".
enum Screen : int {
  ScreenNone = 0,  // nothing yet: before the start-up decision
  ScreenSplash = 1,
  ScreenLogin = 2,
  ScreenUnlock = 3,
  ScreenInbox = 4,
  ScreenThread = 5,
  ScreenMessage = 6,
  ScreenCompose = 7,
  ScreenSettings = 8,
  ScreenDecrypt = 9,
  ScreenContacts = 10,  // the contacts list, to write to a contact by name
};

// Every screen but ScreenNone and ScreenLogin needs a logged-in session.
constexpr bool screenRequiresAuth(Screen s) { return s != ScreenNone && s != ScreenLogin; }

// The screen's short name ("inbox", "paste-decrypt"), empty for ScreenNone
// and unknown values.
std::string_view ScreenName(Screen s);

// ---- Navigation --------------------------------------------------------------

// Switch to a screen (built afresh).
struct navigateMsg {
  Screen screen = ScreenNone;
};
// The command every screen leaves by: answers navigateMsg{to}.
tui::Cmd navigateCmd(Screen to);
// Open the thread of a sender.
struct openThreadMsg {
  std::string senderHash;
};
// Open one message of a thread.
struct openMessageMsg {
  std::string id;
  std::string senderHash;
};
// Write a reply to a sender.
struct openReplyMsg {
  std::string senderHash;
};
// Write a new message to a key pinned for a contact: compose opens with the
// fingerprint filled in and looks the key up at once.
struct openComposeToMsg {
  std::string fingerprint;
};

// ---- Outcomes shared by several screens ----------------------------------------

// A command failed. The current screen shows Error(); the root model also
// ends a running key claim and, on an authentication failure, the session.
// `origin` names the request where a screen must tell its own errors from
// late ones (empty: anyone's).
struct errMsg {
  zelvo::Error err;
  std::string origin = {};
  const std::string& Error() const { return err.Message(); }
};
// A one-line status text for the unlock and settings screens.
struct statusMsg {
  std::string text;
};
// The GnuPG-missing dialog was dismissed for this run.
struct dismissGPGMissingMsg {};
// The secret key is unlocked.
struct keyUnlockedMsg {};
// The splash has been shown long enough.
struct splashTickMsg {};
// Where the splash leads, decided in the background when it is entered.
struct splashNextMsg {
  Screen next = ScreenInbox;
};
// The unlock tried after a finished key claim; `err` says why it failed.
struct claimUnlockMsg {
  std::optional<zelvo::Error> err = {};
};

// The saved session could not be renewed at start: the login follows, saying
// why.
struct renewalFailedMsg {
  zelvo::Error err;
};

// Whether gpg can be run, as a search off the interface thread found it.
struct gpgFoundMsg {
  bool found = false;
};

// The origin of the errors of background listings, which no screen shows (the
// root model still ends the session on an authentication failure).
inline constexpr std::string_view kLiveOrigin = "live";

// ---- Results of the screens' requests --------------------------------------------

struct accountLoadedMsg {
  std::optional<api::PgpKeyStatus> key;
};
// `etag` names the listing's version, for the next background listing to ask
// whether it changed (empty when the service names none).
struct threadsLoadedMsg {
  api::ThreadsResponse resp;
  std::string etag = {};
};
// The thread listing fetched in the background (the live inbox); `epoch`
// names the session's schedule that asked, so a late answer from an ended
// session is dropped. `unchanged`: the service said the listing is the one
// last seen, and `resp` is empty.
struct threadsRefreshedMsg {
  api::ThreadsResponse resp;
  uint64_t epoch = 0;
  std::string etag = {};
  bool unchanged = false;
};
// That background listing failed.
struct threadsRefreshFailedMsg {
  zelvo::Error err;
  uint64_t epoch = 0;
};
struct threadLoadedMsg {
  std::string senderHash;
  api::ThreadMessagesResponse resp;
  // Fetched in the background because the thread's unread count changed: no
  // spinner, and the cursor stays on its message.
  bool quiet = false;
  std::string etag = {};  // the listing's version; empty when the service names none
};
struct muteDoneMsg {
  std::string senderHash;
  bool muted = false;
};
struct messageLoadedMsg {
  api::MessageDetail detail;
  std::string plaintext;
  // The plaintext laid out in the background at `width` columns, and whether
  // as Markdown (false: as plain text). `gen` names the load it answers.
  std::string rendered = {};
  int width = 0;
  bool formatted = true;
  uint64_t gen = 0;
};
// The message laid out again at `width` columns after a resize; only the
// latest generation of a screen counts.
struct messageRenderedMsg {
  std::string rendered;
  int width = 0;
  bool formatted = true;
  uint64_t gen = 0;
};
struct clipboardCopiedMsg {
  int n = 0;  // bytes copied
  std::optional<zelvo::Error> err = {};
  // Without a clipboard tool: the OSC 52 sequence that carries the text, for
  // the root model to send through the runtime. Empty otherwise.
  std::string terminalSequence = {};

  // What the screen says of a copy that worked: a tool took the text, or it
  // was only handed to the terminal, which may or may not keep it.
  std::string Outcome() const {
    if (!terminalSequence.empty()) {
      return "copied \u00b7 " + std::to_string(n) + " bytes, through the terminal";
    }
    return "copied \u00b7 " + std::to_string(n) + " bytes";
  }
};
// The compose and paste-decrypt results carry the generation of the screen
// that asked (0: any), so a screen built anew drops those of its predecessor.
// A key arrives only after CheckServedKey passed, with what the pins made of
// it; `pinned` is the fingerprint pinned before (a changed reply key).
struct replyKeyLoadedMsg {
  crypto::RecipientKey key;
  uint64_t gen = 0;
  config::PinOutcome pin = config::PinOutcome::kSame;
  std::string pinned = {};
};
struct publicKeyLoadedMsg {
  crypto::RecipientKey key;
  uint64_t gen = 0;
  config::PinOutcome pin = config::PinOutcome::kSame;
};
// The changed key of a sender was accepted and is pinned now.
struct keyAcceptedMsg {
  std::string fingerprint;
  uint64_t gen = 0;
};
// The service took the message: `bytes` is the size of the encrypted message
// sent, `fingerprint` the key it was encrypted to.
struct sendDoneMsg {
  std::string id;
  uint64_t gen = 0;
  size_t bytes = 0;
  std::string fingerprint = {};
};
struct decryptDoneMsg {
  std::string plaintext;
  uint64_t gen = 0;
};
// Whether the secret key is unlocked, asked off the interface thread when the
// paste-decrypt screen opens (the keyring's lock may be held by a gpg run).
struct decryptKeyStateMsg {
  bool unlocked = false;
  uint64_t gen = 0;
};
struct gpgKeysMsg {
  std::vector<crypto::SecretKeyInfo> keys;
};
struct gpgKeyGeneratedMsg {
  crypto::SecretKeyInfo key;
};
// The account key claim finished; `already`: the key had been claimed before.
struct pgpVerifiedMsg {
  api::PgpKeyStatus key;
  bool already = false;
};

// ---- Contacts --------------------------------------------------------------------

// The contacts were read or changed: `snapshot` is current from now on. The
// root model hands it to the screens, then handles `then` (the outcome of the
// command that changed them), when there is one, as a message of its own.
struct contactsMsg {
  ContactsPtr snapshot;
  std::any then = {};
};
// A name or a verified mark was saved; `text` says which, for the status line.
struct contactSavedMsg {
  std::string text;
};

// ---- Key screens -----------------------------------------------------------------
// Their start commands read the keyring, the settings and the system off the
// interface thread (the keyring may be busy with gpg for a while) and hand
// what they read over together with the start's one outcome.

// The unlock screen's start: `outcome` is gpgKeysMsg, statusMsg, errMsg or
// keyUnlockedMsg.
struct unlockStartMsg {
  std::string source;              // the key source in effect: "gpg" or "file"
  std::string keyringFingerprint;  // the keyring's GnuPG key (may be empty)
  config::Config cfg;              // the settings in force
  bool gpgFound = false;           // a gpg executable is found
  std::any outcome;
};
// The settings screen's start: `outcome` is gpgKeysMsg or errMsg.
struct settingsStartMsg {
  config::Config cfg;     // the settings in force
  bool gpgFound = false;  // a gpg executable is found
  std::string configDir;  // where the settings live; empty when unknown
  std::any outcome;
  std::string gnupgHome = {};  // GNUPGHOME when set: where gpg keeps its keys
};
// The settings screen's save finished; `status` is the line to show on success.
struct configSavedMsg {
  std::optional<zelvo::Error> err;
  std::string status;
};

// ---- Device login ------------------------------------------------------------------
// Each carries the generation of the login request it answers: a restart
// starts a new generation and the answers of older ones are dropped.

struct loginStartedMsg {
  api::DeviceCodeResponse code;
  uint64_t gen = 0;
};
struct loginPendingMsg {
  int64_t interval = 0;  // seconds until the next poll
  uint64_t gen = 0;
};
// The time to poll again has come (`every`: the interval it waited).
struct loginPollMsg {
  int64_t every = 0;
  uint64_t gen = 0;
};
struct loginApprovedMsg {
  api::TokenResponse tokens;
  uint64_t gen = 0;
};

}  // namespace zelvo::ui
