// The interface start and the root model.
//
// The root model holds the current screen's model, and only that one: a
// screen that is left is destroyed, and entering a screen always builds it
// afresh. It receives every message first, handles those that concern the whole
// interface (quit, window size, navigation, the account-key claim, the
// GnuPG-missing dialog, the live inbox's background listings, the bell and
// the window title), hands the rest to the current screen (or, for
// input, to the dialog while it is shown) and sends the user to the login
// screen whenever the session ends on a screen that needs one.
//
//   auto session = NewSession(cfg, tokens);
//   tui::Program(std::make_unique<Model>(session), {...}).Run();
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "config/config.h"
#include "tui/msg.h"
#include "ui/clock.h"
#include "ui/compose.h"
#include "ui/contact_book.h"
#include "ui/contacts.h"
#include "ui/decrypt.h"
#include "ui/inbox.h"
#include "ui/live_refresh.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/modal.h"
#include "ui/msgs.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/splash.h"
#include "ui/thread.h"
#include "ui/unlock.h"

namespace zelvo::ui {

// The current screen: one alternative per Screen, in the enum's order, so the
// index of the alternative held is the screen shown.
using ScreenModel =
    std::variant<std::monostate, splashModel, loginModel, unlockModel, inboxModel, threadModel,
                 messageModel, composeModel, settingsModel, decryptModel, contactsModel>;

class Model final : public tui::Model {
 public:
  explicit Model(std::shared_ptr<Session> session, Clock clock = SystemClock());

  // The start-up decision, run in the background: with a refresh token, renew
  // the tokens (20 seconds at most) and go to the splash, or log out and go
  // to the login screen when that fails; without one, go to the login screen.
  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  // Makes `target` current, built afresh with the session and the size, and
  // returns its start command. `arg1` is a sender hash (thread, compose,
  // message), `arg2` a message id (message) or a fingerprint to write to
  // (compose of a new message).
  tui::Cmd goTo(Screen target, std::string arg1 = "", std::string arg2 = "");
  // Gives the size to the current screen and the dialog.
  void propagateSize();

  // The screen shown.
  Screen screen() const { return static_cast<Screen>(current.index()); }
  // The current screen's model when it is an `M`, else null.
  template <typename M>
  M* as() {
    return std::get_if<M>(&current);
  }
  template <typename M>
  const M* as() const {
    return std::get_if<M>(&current);
  }

  std::shared_ptr<Session> session;
  int width = 0;
  int height = 0;
  ScreenModel current;
  gpgMissingModal gpgModal;
  bool showGPGModal = false;       // the dialog is shown and takes the input
  bool gpgModalDismissed = false;  // dismissed in this run: not offered again
  std::string claimStatus;         // "claiming" while an account-key claim runs
  Clock clock;
  // When the last device login was approved; none once its session ended.
  std::optional<std::chrono::system_clock::time_point> signedInAt;
  // Set when a session ends on an authentication failure right after its
  // login: the next login screen waits for the user, with this line, instead
  // of asking for a new code at once (a service that approves at once and
  // then refuses would otherwise loop without anyone asking).
  std::string holdLogin;
  // Names and key pins as last read or changed; every screen that shows a
  // sender gets this snapshot.
  ContactsPtr contacts = std::make_shared<const ContactsSnapshot>();
  // What the screen left says on the one it leads to (a send's outcome);
  // taken by the next screen entered.
  std::string landingNotice;

  // ---- The live inbox ----
  // While the inbox or a thread is shown, the thread listing is fetched again
  // in the background on this schedule; a listing that shows new unread
  // messages announces them as the `notify` setting says (the bell only when
  // `bell` is set), and every listing sets the window title to the number of
  // unread messages.
  LiveRefresh live;
  bool bell = true;
  UnreadBySender lastUnread;  // as the last listing of this session had them
  bool haveListing = false;   // lastUnread is known
  std::string listingETag;    // the version of the last listing, when the service names one
  bool titleSet = false;      // a title with a number was sent
  std::string liveNote;       // the muted line after repeated failures

  // The title for a listing, and what the session's next listing is compared
  // with.
  tui::Cmd listingSeen(const api::ThreadsResponse& resp);

 private:
  // The messages the root model takes whole: the size, navigation, contacts,
  // the GnuPG dialog (none when `msg` is not one of them).
  std::optional<tui::Cmd> updateRoot(const tui::Msg& msg);
  // A new key claimed for the account, and what follows the claim.
  std::optional<tui::Cmd> updateClaim(const tui::Msg& msg);
  // The live inbox's timer and background listings.
  std::optional<tui::Cmd> updateLive(const tui::Msg& msg);
  // Everything else: the current screen's (or, for input, the dialog's), with
  // what the root model learns on the way (listings, failures).
  tui::Cmd updateScreen(const tui::Msg& msg);
  // Hands `msg` to the current screen; returns the screen's command.
  tui::Cmd forward(const tui::Msg& msg);
  // Makes `m` the current screen with the size and what the root model keeps
  // for every screen (the contacts, the live inbox's line); returns its start.
  template <typename M>
  tui::Cmd enter(M m);
  // The login screen, with what ends with the session.
  tui::Cmd enterLogin();
  // Shows the GnuPG-missing dialog over the unlock or inbox screen when gpg
  // is known to be missing, no key file is set and it was not dismissed.
  void offerGPGDialog();
  // The origin tag of the screen shown (empty for one that takes no errors).
  std::string screenOrigin() const;
  // A new contacts snapshot, handed to every screen that shows senders.
  void setContacts(ContactsPtr snapshot);
  // `cmd`, unless the session has ended on a screen that needs one: then the
  // login.
  tui::Cmd gated(tui::Cmd cmd);
  // The session ended on an authentication failure: forgotten at once, the
  // token file deleted by a command, the login shown (`cmd` joins it when
  // the login is shown already).
  tui::Cmd endSession(tui::Cmd cmd);
  // The inbox's and the thread screen's line about failing background
  // listings, from the schedule's state and the last failure.
  void setLiveNote(const std::string& why);
};

// Runs the interface on the terminal until the user quits, with the settings
// (flag overrides applied) and the tokens of start-up. The environment is
// read here, once: ZELVO_NO_BELL (set and not empty: no bell),
// ZELVO_REFRESH_SECONDS (the background listing's interval, for tests; 2 to
// 3600 seconds) and what names the terminal, for desktop notifications
// (tui::DesktopProtocolFromEnv). Returns the exit
// status: 0, or 1 after writing "error: <why>" to standard error when the
// terminal cannot be run.
int RunInterface(config::Config cfg, std::optional<config::Tokens> tokens);

// The live inbox's schedule for a ZELVO_REFRESH_SECONDS value (null: unset):
// a whole number of seconds, clamped to 2..3600; anything else keeps the
// default.
inline constexpr int64_t kMinRefreshSeconds = 2;
inline constexpr int64_t kMaxRefreshSeconds = 3600;
LiveRefreshOptions liveOptionsFromEnv(const char* seconds);

}  // namespace zelvo::ui
