#include "ui/app.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "api/client.h"
#include "crypto/gpg.h"
#include "crypto/gpg_path.h"
#include "platform/spawn.h"
#include "tui/program.h"
#include "tui/terminal.h"
#include "tui/zone.h"
#include "ui/claim.h"
#include "ui/editor.h"
#include "ui/progress.h"
#include "ui/screen_fit.h"
#include "ui/startup_theme.h"
#include "ui/styles/theme.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

// Ends whatever runs with `work`'s token; yields no message.
tui::Cmd stopWorkCmd(const std::stop_source& work) {
  return [work]() mutable -> tui::Msg {
    work.request_stop();
    return {};
  };
}

constexpr auto kStartupRefreshTimeout = std::chrono::seconds(20);
// A session refused this soon after its login ends in a login that waits.
constexpr auto kQuickSignOut = std::chrono::seconds(10);
constexpr std::string_view kHeldLogin =
    "Session refused right after sign-in. Press r to sign in again.";
// What a child still running at the end gets between SIGTERM and SIGKILL.
constexpr auto kChildGrace = std::chrono::milliseconds(500);
constexpr auto kBackgroundListTimeout = std::chrono::seconds(20);
// Errors of the settings write that follows a key generation: the claim it
// leads to goes on regardless.
constexpr std::string_view kSaveSettingsOrigin = "save-settings";
// Errors of deleting the token file when the session ends.
constexpr std::string_view kLogoutOrigin = "logout";

// Input belongs to the dialog while it is shown; everything else (results of
// the screen's own requests, its timers) still reaches the screen below.
bool isInput(const tui::Msg& msg) {
  return std::any_cast<tui::KeyMsg>(&msg) != nullptr ||
         std::any_cast<tui::MouseMsg>(&msg) != nullptr ||
         std::any_cast<tui::PasteMsg>(&msg) != nullptr;
}

static_assert(std::is_same_v<std::variant_alternative_t<ScreenInbox, ScreenModel>, inboxModel>);
static_assert(
    std::is_same_v<std::variant_alternative_t<ScreenContacts, ScreenModel>, contactsModel>);
static_assert(std::variant_size_v<ScreenModel> == ScreenContacts + 1);

// The screens that take the mouse (the message screen leaves it to the
// terminal, for selecting text; the login and unlock screens have no use for
// it).
constexpr bool takesMouse(Screen s) {
  return s == ScreenInbox || s == ScreenThread || s == ScreenCompose || s == ScreenSettings ||
         s == ScreenDecrypt || s == ScreenContacts;
}

// Makes `fingerprint` the GnuPG key in use and writes the settings, then
// claims the key. The claim follows the settings change, since it unlocks
// the key through the keyring the change points at; a failed write is
// reported beside the claim and does not stop it.
tui::Cmd configureAndClaimCmd(std::shared_ptr<Session> session, std::string fingerprint) {
  return [session = std::move(session), fingerprint = std::move(fingerprint)]() -> tui::Msg {
    const Status saved = session->UpdateConfig([&](config::Config& cfg) {
      cfg.KeySource = "gpg";
      cfg.GPGFingerprint = fingerprint;
    });
    tui::Cmd claim = claimAndVerifyPgpCmd(session, fingerprint);
    if (saved) return claim();
    tui::Cmd report = [e = saved.error()] {
      return tui::Msg(errMsg{Wrap("save settings", e), std::string(kSaveSettingsOrigin)});
    };
    return tui::BatchMsg{{std::move(report), std::move(claim)}};
  };
}

// After a claim: the key selected for use (with GnuPG, agent mode; a key
// file without a passphrase, unlocked).
tui::Cmd unlockAfterClaimCmd(std::shared_ptr<Session> session) {
  return [session = std::move(session)]() -> tui::Msg {
    if (Status st = session->Keys().Unlock(""); !st) return claimUnlockMsg{st.error()};
    return claimUnlockMsg{};
  };
}

// The end of a session on disk and in the keyring: the token file deleted
// and the unlocked key dropped (the tokens are already forgotten).
tui::Cmd logoutCmd(std::shared_ptr<Session> session) {
  return [session = std::move(session)]() -> tui::Msg {
    if (Status st = session->Logout(); !st) {
      return errMsg{Wrap("log out", st.error()), std::string(kLogoutOrigin)};
    }
    return {};
  };
}

// Resolves the keyring's key source (which may run gpg) off the interface
// thread, so that it is known before any screen asks.
tui::Cmd resolveKeySourceCmd(std::shared_ptr<Session> session) {
  return [session = std::move(session)]() -> tui::Msg {
    (void)session->Keys().Source();
    return {};
  };
}

// Searches PATH for gpg off the interface thread.
tui::Cmd probeGPGCmd() {
  return []() -> tui::Msg { return gpgFoundMsg{crypto::GPGAvailable()}; };
}

// Reads contacts.json off the interface thread; a file that cannot be read
// comes back as a snapshot that says so.
tui::Cmd loadContactsCmd(std::shared_ptr<Session> session) {
  return [session = std::move(session)]() -> tui::Msg {
    return contactsMsg{session->Contacts().Load()};
  };
}

// The thread listing of the live inbox: no spinner and no screen's error
// line; the root model takes the result.
// It asks only whether the listing changed since the version last seen.
tui::Cmd backgroundListCmd(std::shared_ptr<Session> session, uint64_t epoch, std::string etag) {
  return [session = std::move(session), epoch, etag = std::move(etag)]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kBackgroundListTimeout);
    auto r = session->Client().ListThreadsIfChanged(ctx, etag);
    if (!r) return threadsRefreshFailedMsg{r.error(), epoch};
    if (!r->Value) return threadsRefreshedMsg{{}, epoch, std::move(r->ETag), /*unchanged=*/true};
    return threadsRefreshedMsg{*std::move(r->Value), epoch, std::move(r->ETag)};
  };
}

// A wait as a person reads it: "45s", "2m".
std::string roughDuration(std::chrono::milliseconds d) {
  const int64_t secs = (d.count() + 500) / 1000;
  if (secs < 90) return std::to_string(secs) + "s";
  return std::to_string((secs + 30) / 60) + "m";
}

}  // namespace

Model::Model(std::shared_ptr<Session> s, Clock c) : session(std::move(s)), clock(std::move(c)) {}

tui::Cmd Model::Init() {
  tui::Cmd decide = [session = session]() -> tui::Msg {
    if (session->RefreshToken().empty()) return navigateMsg{ScreenLogin};
    const Context ctx = Context::Background().WithTimeout(kStartupRefreshTimeout);
    auto refreshed = session->Client().Refresh(ctx);
    if (refreshed) return navigateMsg{ScreenSplash};
    // Any failure ends the session, an unreachable service included; only the
    // service's rejection of the tokens deletes the token file.
    if (api::IsAuthFailed(refreshed.error())) {
      (void)session->Logout();
    } else {
      session->EndInMemory();
    }
    return renewalFailedMsg{refreshed.error()};
  };
  // The window title is the program's while it runs (the runtime saves the
  // user's and puts it back).
  return tui::Batch(std::move(decide), resolveKeySourceCmd(session), loadContactsCmd(session),
                    probeGPGCmd(), removeStaleEditFilesCmd(),
                    tui::WriteToTerminal(windowTitleSequence(0)));
}

tui::Cmd Model::Update(const tui::Msg& msg) {
  if (std::optional<tui::Cmd> cmd = updateRoot(msg)) return *std::move(cmd);
  if (std::optional<tui::Cmd> cmd = updateClaim(msg)) return *std::move(cmd);
  if (std::optional<tui::Cmd> cmd = updateLive(msg)) return *std::move(cmd);
  return updateScreen(msg);
}

std::optional<tui::Cmd> Model::updateRoot(const tui::Msg& msg) {
  // The terminal's size goes to the current screen only.
  if (const auto* size = std::any_cast<tui::WindowSizeMsg>(&msg)) {
    width = size->width;
    height = size->height;
    propagateSize();
    // A message shown at another width is laid out again now, not at the
    // next key press.
    if (auto* message = as<messageModel>()) return message->Update(msg);
    return tui::Cmd();
  }
  // New contacts first, then what the command that changed them reported.
  if (const auto* m = std::any_cast<contactsMsg>(&msg)) {
    if (m->snapshot != nullptr) setContacts(m->snapshot);
    if (!m->then.has_value()) return tui::Cmd();
    const tui::Msg then = m->then;
    return Update(then);
  }
  // Opening a reply or a thread; quitting; opening a message.
  if (const auto* m = std::any_cast<openReplyMsg>(&msg)) return goTo(ScreenCompose, m->senderHash);
  if (const auto* m = std::any_cast<openComposeToMsg>(&msg)) {
    return goTo(ScreenCompose, "", m->fingerprint);
  }
  if (const auto* m = std::any_cast<openThreadMsg>(&msg)) return goTo(ScreenThread, m->senderHash);
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg); key != nullptr && key->key == "ctrl+c") {
    // Text typed since the last draft save is saved before the end, off the
    // interface thread like every save.
    if (auto* compose = as<composeModel>()) {
      if (tui::Cmd save = compose->saveNow()) {
        return tui::Named("draft save", [save = std::move(save)]() -> tui::Msg {
          (void)save();
          return tui::QuitMsg{};
        });
      }
    }
    return tui::Quit();
  }
  if (const auto* m = std::any_cast<openMessageMsg>(&msg)) {
    return goTo(ScreenMessage, m->senderHash, m->id);
  }
  // The dialog dismissed; navigation.
  if (std::any_cast<dismissGPGMissingMsg>(&msg) != nullptr) {
    showGPGModal = false;
    gpgModalDismissed = true;
    return tui::Cmd();
  }
  if (const auto* m = std::any_cast<navigateMsg>(&msg)) return goTo(m->screen);
  if (const auto* m = std::any_cast<renewalFailedMsg>(&msg)) {
    tui::Cmd start = goTo(ScreenLogin);
    // The service's or the network's words: drawn only cleaned.
    as<loginModel>()->notice = "The saved session could not be renewed (" +
                               StripControlOneLine(m->err.Message()) + "): sign in again.";
    return start;
  }
  // A command that threw: the screen shown says so, and the program goes on.
  if (const auto* f = std::any_cast<tui::CommandFailedMsg>(&msg)) {
    const Error e("internal error in " + f->command + ": " + f->what);
    return gated(forward(errMsg{e, screenOrigin()}));
  }
  if (const auto* m = std::any_cast<gpgFoundMsg>(&msg)) {
    session->SetGPGFound(m->found);
    if (!showGPGModal) offerGPGDialog();
    return tui::Cmd();
  }
  return std::nullopt;
}

std::optional<tui::Cmd> Model::updateClaim(const tui::Msg& msg) {
  // A new GnuPG key: make it the key in use and claim it for the account.
  if (const auto* m = std::any_cast<gpgKeyGeneratedMsg>(&msg)) {
    const std::string fingerprint = m->key.Fingerprint;
    session->SetGPGFound(true);  // it just made the key
    showGPGModal = false;
    tui::Cmd start = goTo(ScreenUnlock);
    claimStatus = "claiming";
    unlockModel& unlock = std::get<unlockModel>(current);
    unlock.generating = true;
    unlock.info = "Key created \u2014 claiming & verifying with zelvo-host\u2026";
    return tui::Batch(std::move(start), configureAndClaimCmd(session, fingerprint));
  }
  // The claim finished.
  if (const auto* m = std::any_cast<pgpVerifiedMsg>(&msg)) {
    session->SetAccount(m->key);
    claimStatus.clear();
    if (auto* unlock = as<unlockModel>()) {
      unlock->generating = false;
      unlock->info =
          m->already ? "Key already claimed on this account." : "Key claimed and verified.";
      unlock->busy = true;
    }
    if (auto* settings = as<settingsModel>()) {
      settings->generating = false;
      settings->status = m->already ? "key already claimed" : "key claimed and verified";
    }
    return unlockAfterClaimCmd(session);
  }
  if (const auto* m = std::any_cast<claimUnlockMsg>(&msg)) {
    auto* unlock = as<unlockModel>();
    if (unlock != nullptr) unlock->busy = false;
    if (m->err) {
      if (unlock != nullptr) {
        unlock->err.clear();
        unlock->info += " Enter passphrase to unlock.";
      }
      return tui::Cmd();
    }
    return goTo(ScreenInbox);
  }
  return std::nullopt;
}

std::optional<tui::Cmd> Model::updateLive(const tui::Msg& msg) {
  // The live inbox: its timer, and the results of its background listings.
  if (const auto* t = std::any_cast<liveRefreshTickMsg>(&msg)) {
    const bool onScreen = screen() == ScreenInbox || screen() == ScreenThread;
    const auto* inbox = as<inboxModel>();
    const bool manual = inbox != nullptr && inbox->loading;
    LiveTick r = live.Tick(t->gen, onScreen, session->LoggedIn(), manual);
    return gated(r.fetch ? backgroundListCmd(session, live.epoch(), listingETag)
                         : std::move(r.next));
  }
  if (const auto* m = std::any_cast<threadsRefreshedMsg>(&msg)) {
    if (m->epoch != live.epoch() || !session->LoggedIn()) return gated({});
    // The listing on screen is still the service's: nothing to take or draw.
    if (m->unchanged) {
      setLiveNote("");
      return gated(live.Listed(true));
    }
    listingETag = m->etag;
    // Announced as the settings in force say (saved settings count at once).
    tui::Cmd alert;
    if (haveListing) {
      alert = newMessagesAlert(notifyStyle(session->Cfg().Notify, bell),
                               newUnreadCount(lastUnread, m->resp.Threads));
    }
    // The thread shown is listed again when its unread count moved.
    tui::Cmd threadCmd;
    if (auto* thread = as<threadModel>(); thread != nullptr && !thread->loading && haveListing) {
      for (const api::ThreadSummary& t : m->resp.Threads) {
        const auto was = lastUnread.find(t.SenderHash);
        if (t.SenderHash == thread->senderHash &&
            (was == lastUnread.end() || was->second != std::max<int64_t>(t.UnreadCount, 0))) {
          threadCmd = thread->fetchQuietly();
        }
      }
    }
    tui::Cmd next = live.Listed(true);
    setLiveNote("");
    tui::Cmd title = listingSeen(m->resp);
    tui::Cmd screenCmd = forward(msg);
    return tui::Batch(std::move(alert), std::move(title), std::move(next), std::move(screenCmd),
                      std::move(threadCmd));
  }
  if (const auto* m = std::any_cast<threadsRefreshFailedMsg>(&msg)) {
    if (m->epoch != live.epoch()) return gated({});
    tui::Cmd next = live.Failed();
    // Ends the session as the same failure of a listing the user asked for.
    if (api::IsAuthFailed(m->err)) return endSession({});
    setLiveNote(m->err.Message());
    return gated(std::move(next));
  }
  return std::nullopt;
}

tui::Cmd Model::updateScreen(const tui::Msg& msg) {
  // A device login approved: the session it starts is measured from here.
  if (std::any_cast<loginApprovedMsg>(&msg) != nullptr && screen() == ScreenLogin) {
    signedInAt = clock();
  }
  // Everything else is the current screen's (or, for input, the dialog's).
  if (showGPGModal && isInput(msg)) return gpgModal.Update(msg);
  // The root's own errors that nobody else shows go to the screen shown, as
  // its own.
  if (const auto* e = std::any_cast<errMsg>(&msg); e && e->origin == kSaveSettingsOrigin) {
    return gated(forward(errMsg{e->err, screenOrigin()}));
  }
  const auto inboxLoading = [this] {
    const auto* inbox = as<inboxModel>();
    return inbox != nullptr && inbox->loading;
  };
  const bool wasLoading = inboxLoading();
  tui::Cmd cmd = forward(msg);
  // A send the service took: the screen it leads to says so.
  if (auto* compose = as<composeModel>(); compose != nullptr && !compose->outcome.empty()) {
    landingNotice = std::exchange(compose->outcome, {});
  }
  // A copy without a clipboard tool: the terminal takes it, between frames.
  if (const auto* c = std::any_cast<clipboardCopiedMsg>(&msg); c && !c->terminalSequence.empty()) {
    cmd = tui::Batch(tui::WriteToTerminal(c->terminalSequence), std::move(cmd));
  }
  // A refresh the user asked for starts the back-off again; every listing
  // sets the title and puts the next background one an interval away.
  if (!wasLoading && inboxLoading()) {
    cmd = tui::Batch(std::move(cmd), live.ManualRefresh());
    setLiveNote("");
  }
  if (const auto* m = std::any_cast<threadsLoadedMsg>(&msg); m && session->LoggedIn()) {
    listingETag = m->etag;
    tui::Cmd title = listingSeen(m->resp);
    tui::Cmd next = live.Listed(false);
    setLiveNote("");
    cmd = tui::Batch(std::move(cmd), std::move(title), std::move(next));
  }

  // Failures: a running claim ends; an authentication failure ends the session.
  if (const auto* e = std::any_cast<errMsg>(&msg)) {
    if (!claimStatus.empty() && e->origin != kSaveSettingsOrigin && e->origin != kLiveOrigin) {
      claimStatus.clear();
      // The text may carry the service's or gpg's words: drawn only cleaned.
      const std::string why = StripControlOneLine(e->Error());
      if (auto* unlock = as<unlockModel>()) {
        unlock->generating = false;
        DropProgress(unlock->info);
        unlock->err = why;
      }
      if (auto* settings = as<settingsModel>()) {
        settings->generating = false;
        DropProgress(settings->status);
        settings->err = why;
      }
    }
    if (api::IsAuthFailed(e->err)) return endSession(std::move(cmd));
  }
  return gated(std::move(cmd));
}

std::string Model::screenOrigin() const {
  return std::visit(
      [](const auto& m) -> std::string {
        if constexpr (requires { m.origin.tag; }) {
          return m.origin.tag;
        } else {
          return {};
        }
      },
      current);
}

void Model::setContacts(ContactsPtr snapshot) {
  contacts = std::move(snapshot);
  std::visit(
      [this](auto& m) {
        if constexpr (requires { m.contacts; }) m.contacts = contacts;
      },
      current);
}

tui::Cmd Model::gated(tui::Cmd cmd) {
  // The session gate: a screen that needs a session is left when it has ended.
  if (screenRequiresAuth(screen()) && !session->LoggedIn()) return goTo(ScreenLogin);
  return cmd;
}

tui::Cmd Model::endSession(tui::Cmd cmd) {
  if (signedInAt && clock() - *signedInAt < kQuickSignOut) holdLogin = std::string(kHeldLogin);
  signedInAt.reset();
  session->ForgetAuth();
  tui::Cmd logout = logoutCmd(session);
  // Already there: a second failure must not restart a login under way.
  if (screen() == ScreenLogin) return tui::Batch(std::move(cmd), std::move(logout));
  return tui::Batch(goTo(ScreenLogin), std::move(logout));
}

tui::Cmd Model::listingSeen(const api::ThreadsResponse& resp) {
  lastUnread = unreadBySender(resp.Threads);
  haveListing = true;
  titleSet = true;
  return tui::WriteToTerminal(windowTitleSequence(unreadTotal(resp.Threads)));
}

void Model::setLiveNote(const std::string& why) {
  liveNote.clear();
  if (live.ShowFailure()) {
    liveNote = "background refresh failed " + std::to_string(live.failures()) +
               " times in a row (" + StripControlOneLine(why) + ") \u00b7 next try in " +
               roughDuration(live.lastDelay());
  }
  std::visit(
      [this](auto& m) {
        if constexpr (requires { m.liveNote; }) m.liveNote = liveNote;
      },
      current);
}

tui::Cmd Model::forward(const tui::Msg& msg) {
  return std::visit(
      [&msg](auto& m) -> tui::Cmd {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::monostate>) {
          return {};
        } else {
          return m.Update(msg);
        }
      },
      current);
}

template <typename M>
tui::Cmd Model::enter(M m) {
  if constexpr (requires { m.contacts; }) m.contacts = contacts;
  if constexpr (requires { m.liveNote; }) m.liveNote = liveNote;
  m.SetSize(width, height);
  return current.emplace<M>(std::move(m)).Init();
}

tui::Cmd Model::enterLogin() {
  loginModel& login = current.emplace<loginModel>(newLoginModel(session, clock, width, height));
  tui::Cmd start;
  if (holdLogin.empty()) {
    start = login.Init();
  } else {
    login.err = std::exchange(holdLogin, {});
  }
  // The session is over: so is its schedule, and the title's number.
  live.Stop();
  lastUnread.clear();
  haveListing = false;
  listingETag.clear();
  liveNote.clear();
  if (titleSet) {
    titleSet = false;
    start = tui::Batch(std::move(start), tui::WriteToTerminal(windowTitleSequence(0)));
  }
  return start;
}

tui::Cmd Model::goTo(Screen target, std::string arg1, std::string arg2) {
  // A screen that is left stops what it started: a gpg run still inflating
  // a message nobody will read, say. The request runs as a command, since
  // stopping wakes the thread that waits for the run.
  tui::Cmd stopLeft;
  // Back in the inbox, the thread just left is the one selected.
  std::string leftSender;
  if (const auto* thread = as<threadModel>()) leftSender = thread->senderHash;
  if (const auto* message = as<messageModel>()) stopLeft = stopWorkCmd(message->work);
  if (const auto* decrypt = as<decryptModel>()) stopLeft = stopWorkCmd(decrypt->work);
  // Said once, on the screen entered next.
  const std::string notice = std::exchange(landingNotice, {});
  tui::Cmd start;
  switch (target) {
    case ScreenSplash: {
      splashModel splash;
      splash.session = session;
      // Whether a key is configured may take a gpg run to know: the splash
      // shows at once and learns where it leads while it is shown.
      splash.deciding = true;
      start = tui::Batch(enter(std::move(splash)), splashNextCmd(session));
      break;
    }
    case ScreenLogin:
      start = enterLogin();
      break;
    case ScreenUnlock:
      start = enter(newUnlockModel(session));
      break;
    case ScreenInbox: {
      inboxModel inbox = newInboxModel(session);
      inbox.keepSender = std::move(leftSender);
      if (!notice.empty()) {
        inbox.status = notice;
        inbox.keepStatus = true;
      }
      start = enter(std::move(inbox));
      break;
    }
    case ScreenThread: {
      threadModel thread = newThreadModel(session, std::move(arg1));
      thread.status = notice;
      start = enter(std::move(thread));
      break;
    }
    case ScreenMessage:
      start = enter(newMessageModel(session, std::move(arg2), std::move(arg1)));
      break;
    case ScreenCompose:
      start = enter(newComposeModel(session, std::move(arg1), arg2));
      break;
    case ScreenSettings:
      start = enter(newSettingsModel(session));
      break;
    case ScreenDecrypt:
      start = enter(newDecryptModel(session));
      break;
    case ScreenContacts:
      start = enter(newContactsModel(session, contacts));
      break;
    case ScreenNone:
      current.emplace<std::monostate>();
      break;
  }
  if (takesMouse(target)) start = tui::Batch(std::move(start), tui::EnableMouseCellMotion());
  // The dialog belongs over the unlock and inbox screens only: anywhere else
  // (the login after the session ended, the settings) it is hidden, and
  // offered again on the next entry unless it was dismissed. Whether gpg is
  // there is asked again on each entry (it may have been installed since).
  showGPGModal = false;
  offerGPGDialog();
  if (target == ScreenUnlock || target == ScreenInbox)
    start = tui::Batch(std::move(start), probeGPGCmd());
  return tui::Batch(std::move(stopLeft), std::move(start));
}

void Model::offerGPGDialog() {
  const bool over = screen() == ScreenUnlock || screen() == ScreenInbox;
  if (!over || gpgModalDismissed || !needsGPGInstallPrompt(*session)) return;
  showGPGModal = true;
  gpgModal = gpgMissingModal{};
  gpgModal.SetSize(width, height);
}

void Model::propagateSize() {
  std::visit(
      [this](auto& m) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, std::monostate>) {
          m.SetSize(width, height);
        }
      },
      current);
  gpgModal.SetSize(width, height);
}

std::string Model::View() const {
  if (width == 0 || height == 0) return tui::zone::Scan(styles::Muted.Render("starting\u2026"));
  if (showGPGModal) return tui::zone::Scan(FitToScreen(gpgModal.View(), width, height));
  return tui::zone::Scan(
      FitToScreen(std::visit(
                      [](const auto& m) -> std::string {
                        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, std::monostate>) {
                          return styles::Muted.Render("booting\u2026");
                        } else {
                          return m.View();
                        }
                      },
                      current),
                  width, height));
}

LiveRefreshOptions liveOptionsFromEnv(const char* seconds) {
  LiveRefreshOptions o;
  if (seconds == nullptr) return o;
  const std::string_view v(seconds);
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size()) return o;
  o.interval = std::chrono::seconds(std::clamp<int64_t>(n, kMinRefreshSeconds, kMaxRefreshSeconds));
  return o;
}

int RunInterface(config::Config cfg, std::optional<config::Tokens> tokens) {
  // The palette is in force before the first screen is built, and the
  // terminal is asked before the loop reads a byte.
  std::string early_input = ApplyStartupTheme(cfg.Theme);
  std::shared_ptr<Session> session = NewSession(std::move(cfg), std::move(tokens));
  // A pinentry that asks on this terminal gets it for as long as gpg runs.
  crypto::SetPinentryTerminalLender([] { return std::make_shared<tui::ScopedTerminalRelease>(); });
  auto model = std::make_unique<Model>(session);
  const char* no_bell = std::getenv("ZELVO_NO_BELL");
  model->bell = no_bell == nullptr || *no_bell == '\0';
  model->live = LiveRefresh(liveOptionsFromEnv(std::getenv("ZELVO_REFRESH_SECONDS")));
  // The OpenPGP library prints parser diagnostics on standard error; they must
  // not land in the middle of the screen.
  // Focus reports are asked for whatever the setting: a setting changed to
  // "desktop" while the program runs then knows the focus already.
  tui::Program program(std::move(model),
                       tui::ProgramOptions{.alt_screen = true,
                                           .mouse_cell_motion = true,
                                           .save_title = true,
                                           .focus_reporting = true,
                                           .desktop = tui::DesktopProtocolFromEnv(
                                               [](const char* name) { return std::getenv(name); }),
                                           .early_input = std::move(early_input),
                                           .quiet_stderr = true});
  // A signal that ends the program takes its children (gpg, a clipboard
  // tool) with it.
  tui::SetSignalExitHook(platform::KillChildrenNow);
  const Status st = program.Run();
  // Children of commands still running (a gpg run, a clipboard tool that
  // hangs) end with the program; none outlives it.
  platform::TerminateChildren(kChildGrace);
  if (!st) std::cerr << "error: " << st.error().Message() << "\n";
  const int status = st ? 0 : 1;
  if (program.AbandonedCommands() > 0) {
    // A request or child process outlived the grace period: its thread may
    // still use what static destructors tear down (the HTTP and OpenPGP
    // libraries), so the process ends here, its output flushed.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}

}  // namespace zelvo::ui
