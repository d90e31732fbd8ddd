// The screens of the interface and every message that travels between the
// commands, the screens and the root model.
//
// Results of background work carry what they answer (a sender hash, a
// generation), so a screen can tell a late answer for something it has left
// behind and drop it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/types.h"
#include "crypto/gpg.h"
#include "util/error.h"

namespace zelvo::ui {

// Which screen is current. Values outside 0..9 are "unknown screens".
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

// ---- Results of the screens' requests --------------------------------------------

struct accountLoadedMsg {
  std::optional<api::PgpKeyStatus> key;
};
struct threadsLoadedMsg {
  api::ThreadsResponse resp;
};
struct threadLoadedMsg {
  std::string senderHash;
  api::ThreadMessagesResponse resp;
};
struct muteDoneMsg {
  std::string senderHash;
  bool muted = false;
};
struct messageLoadedMsg {
  api::MessageDetail detail;
  std::string plaintext;
};
struct clipboardCopiedMsg {
  int n = 0;  // bytes copied
  std::optional<zelvo::Error> err = {};
  // Without a clipboard tool: the OSC 52 sequence that carries the text, for
  // the root model to send through the runtime. Empty otherwise.
  std::string terminalSequence = {};
};
struct replyKeyLoadedMsg {
  api::PublicKeyResponse key;
};
struct publicKeyLoadedMsg {
  api::PublicKeyResponse key;
};
struct sendDoneMsg {
  std::string id;
};
struct decryptDoneMsg {
  std::string plaintext;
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
