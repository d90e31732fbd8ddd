#include "ui/app.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "api/client.h"
#include "crypto/fingerprint.h"
#include "crypto/gpg_path.h"
#include "fixture.h"
#include "platform/file_write.h"
#include "support/scoped_env.h"
#include "tui/color.h"
#include "tui/width.h"
#include "ui_fixture.h"
#include "util/text.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

std::string plain(const std::string& s) { return tui::StripAnsi(s); }

// Runs `cmd` as the program would, without waiting for timers: a batch's
// entries in turn (also a batch a command answers with), ticks left out.
std::vector<tui::Msg> runAll(const tui::Cmd& cmd) {
  std::vector<tui::Msg> out;
  if (!cmd || cmd.target<tui::TickCmd>() != nullptr) return out;
  tui::Msg m = cmd();
  if (const auto* batch = As<tui::BatchMsg>(m)) {
    for (const tui::Cmd& c : batch->cmds) {
      for (tui::Msg& e : runAll(c)) out.push_back(std::move(e));
    }
  } else if (m.has_value()) {
    out.push_back(std::move(m));
  }
  return out;
}

// The first message of type T among `msgs`.
template <typename T>
const T* find(const std::vector<tui::Msg>& msgs) {
  for (const tui::Msg& m : msgs) {
    if (const T* t = As<T>(m)) return t;
  }
  return nullptr;
}

Error authFailure() {
  return Wrap("load threads", api::MakeError(api::APIError{401, api::kSessionExpired, 0, true}));
}

// A root model on a session that is signed in (as far as it knows) to a
// service that is not there; nothing here reaches the service.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(FileSourceConfig()); }

  void reset(config::Config cfg, std::optional<config::Tokens> tokens = TokensWith("a", "r")) {
    if (tokens) {
      ASSERT_TRUE(config::SaveTokens(*tokens).ok());
    }
    session_ = std::make_shared<Session>(std::move(cfg), tokens);
    model_ = std::make_unique<Model>(session_);
    model_->Update(tui::WindowSizeMsg{100, 40});
    // What the start's search for gpg reports (the tests switch gpg off).
    model_->Update(gpgFoundMsg{crypto::GPGAvailable()});
  }

  std::string view() { return plain(model_->View()); }

  TempConfigHome home_;
  std::shared_ptr<Session> session_;
  std::unique_ptr<Model> model_;
};

TEST_F(AppTest, ViewBeforeTheFirstScreen) {
  Model fresh(session_);
  EXPECT_EQ(plain(fresh.View()), "starting\u2026");
  fresh.Update(tui::WindowSizeMsg{80, 0});
  EXPECT_EQ(plain(fresh.View()), "starting\u2026");
  fresh.Update(tui::WindowSizeMsg{80, 24});
  EXPECT_EQ(plain(fresh.View()), "booting\u2026");
}

// Every screen is entered afresh with the size, and those with lists or
// inputs switch mouse reporting back on.
TEST_F(AppTest, NavigationBuildsTheTargetWithItsStartCommand) {
  struct Case {
    Screen screen;
    bool enables_mouse;
  };
  const Case cases[] = {
      {ScreenUnlock, false}, {ScreenInbox, true},    {ScreenThread, true},  {ScreenMessage, false},
      {ScreenCompose, true}, {ScreenSettings, true}, {ScreenDecrypt, true},
  };
  // A key file keeps the GnuPG dialog out of the way here.
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  for (const Case& c : cases) {
    SCOPED_TRACE(ScreenName(c.screen));
    const tui::Msg start = RunCmd(model_->Update(navigateMsg{c.screen}));
    EXPECT_EQ(model_->screen(), c.screen);
    // The mouse comes on alone or beside the screen's own start command (and
    // beside the stop of what the screen left had started).
    std::function<bool(const tui::Msg&)> mouse_in = [&](const tui::Msg& m) {
      if (As<tui::EnableMouseCellMotionMsg>(m) != nullptr) return true;
      const auto* batch = As<tui::BatchMsg>(m);
      if (batch == nullptr) return false;
      return std::any_of(batch->cmds.begin(), batch->cmds.end(),
                         [&](const tui::Cmd& cmd) { return mouse_in(RunCmd(cmd)); });
    };
    const bool mouse_on = mouse_in(start);
    EXPECT_EQ(mouse_on, c.enables_mouse);
    EXPECT_EQ(view().find("not built yet"), std::string::npos) << view();
    std::visit(
        [](const auto& m) {
          if constexpr (requires { m.width; }) {
            EXPECT_EQ(m.width, 100);
          }
        },
        model_->current);
  }

  model_->Update(navigateMsg{ScreenNone});
  EXPECT_EQ(model_->screen(), ScreenNone);
  EXPECT_EQ(view(), "booting\u2026");
}

TEST_F(AppTest, OpenMessagesCarryTheirArguments) {
  model_->Update(openThreadMsg{"s-1"});
  EXPECT_EQ(model_->screen(), ScreenThread);
  EXPECT_EQ(model_->as<threadModel>()->senderHash, "s-1");
  model_->Update(openMessageMsg{"m-9", "s-2"});
  EXPECT_EQ(model_->screen(), ScreenMessage);
  EXPECT_EQ(model_->as<messageModel>()->id, "m-9");
  EXPECT_EQ(model_->as<messageModel>()->senderHash, "s-2");
  EXPECT_EQ(model_->as<messageModel>()->width, 100);
  model_->Update(openReplyMsg{"s-3"});
  EXPECT_EQ(model_->screen(), ScreenCompose);
  EXPECT_EQ(model_->as<composeModel>()->senderHash, "s-3");
}

TEST_F(AppTest, TheInboxSelectsTheThreadJustLeft) {
  model_->Update(openThreadMsg{"s-1"});
  model_->Update(navigateMsg{ScreenInbox});
  EXPECT_EQ(model_->as<inboxModel>()->keepSender, "s-1");
  model_->Update(navigateMsg{ScreenSettings});
  model_->Update(navigateMsg{ScreenInbox});
  EXPECT_EQ(model_->as<inboxModel>()->keepSender, "");
}

// A send the service took is said on the screen it leads to, and only there:
// the inbox's first listing keeps the line, the next screen does not show it.
TEST_F(AppTest, TheScreenASendLeadsToSaysSo) {
  const std::string fp = "0123456789ABCDEF0123456789ABCDEF01234567";
  const std::string want = "sent \u00b7 1.2 KiB \u00b7 " + crypto::ShortFingerprint(fp);
  // A key file keeps the GnuPG dialog off the inbox.
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  for (const std::string hash : {"", "s-1"}) {
    SCOPED_TRACE(hash.empty() ? "new message" : "reply");
    if (hash.empty()) {
      model_->Update(navigateMsg{ScreenCompose});
    } else {
      model_->Update(openReplyMsg{hash});
    }
    const uint64_t gen = model_->as<composeModel>()->origin.gen;
    for (const tui::Msg& m : runAll(model_->Update(sendDoneMsg{"m_1", gen, 1229, fp}))) {
      model_->Update(m);
    }
    EXPECT_EQ(model_->screen(), hash.empty() ? ScreenInbox : ScreenThread);
    EXPECT_NE(view().find(want), std::string::npos) << view();
    if (hash.empty()) {
      model_->Update(threadsLoadedMsg{{true, {}}});
      EXPECT_NE(view().find(want), std::string::npos) << "the first listing keeps it\n" << view();
    }
    model_->Update(navigateMsg{ScreenInbox});
    EXPECT_EQ(view().find("sent \u00b7"), std::string::npos) << view();
  }
}

TEST_F(AppTest, ResizeReachesOnlyTheCurrentScreen) {
  model_->Update(navigateMsg{ScreenInbox});
  model_->Update(navigateMsg{ScreenMessage});
  // A message on screen is laid out again for the new width at once.
  messageModel& shown = *model_->as<messageModel>();
  shown.plaintext = "laid out for another width";
  shown.shownWidth = 10;
  EXPECT_TRUE(model_->Update(tui::WindowSizeMsg{120, 50}));
  EXPECT_FALSE(shown.renderWanted);
  EXPECT_EQ(model_->as<messageModel>()->width, 120);
  EXPECT_EQ(model_->as<messageModel>()->height, 50);
  EXPECT_EQ(model_->as<inboxModel>(), nullptr) << "a screen left is gone";
  EXPECT_EQ(model_->gpgModal.width, 120);
  model_->Update(navigateMsg{ScreenInbox});
  EXPECT_EQ(model_->as<inboxModel>()->width, 120);
}

TEST_F(AppTest, CtrlCQuitsEverywhere) {
  for (int s = ScreenNone; s <= ScreenDecrypt; ++s) {
    SCOPED_TRACE(s);
    model_->Update(navigateMsg{static_cast<Screen>(s)});
    EXPECT_NE(As<tui::QuitMsg>(RunCmd(model_->Update(tui::KeyMsg{"ctrl+c"}))), nullptr);
  }
  model_->Update(navigateMsg{ScreenInbox});
  ASSERT_TRUE(model_->showGPGModal);
  EXPECT_NE(As<tui::QuitMsg>(RunCmd(model_->Update(tui::KeyMsg{"ctrl+c"}))), nullptr);
}

TEST_F(AppTest, AuthenticationFailureLogsOutAndShowsTheLogin) {
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  model_->Update(navigateMsg{ScreenInbox});
  ASSERT_TRUE(home_.Exists(home_.TokenFile()));
  const tui::Cmd next = model_->Update(errMsg{authFailure()});
  EXPECT_EQ(model_->screen(), ScreenLogin);
  EXPECT_FALSE(session_->LoggedIn());
  EXPECT_TRUE(home_.Exists(home_.TokenFile())) << "deleted by a command, not by Update";
  // The login screen's start (its device-code request fails here) and the
  // deletion of the token file.
  const std::vector<tui::Msg> results = runAll(next);
  ASSERT_NE(find<errMsg>(results), nullptr);
  EXPECT_EQ(find<errMsg>(results)->origin, model_->as<loginModel>()->origin.tag);
  EXPECT_FALSE(home_.Exists(home_.TokenFile()));

  // A second failure arriving late does not start another login.
  const uint64_t gen = model_->as<loginModel>()->origin.gen;
  model_->Update(errMsg{authFailure()});
  EXPECT_EQ(model_->screen(), ScreenLogin);
  EXPECT_EQ(model_->as<loginModel>()->origin.gen, gen);
  EXPECT_EQ(model_->as<loginModel>()->err, "") << "not the login's own error";
}

// A service that approves at once and refuses the session it just gave would
// loop login → logout without anyone asking: a session refused within seconds
// of its login ends in a login that waits for "r".
TEST_F(AppTest, ASessionRefusedRightAfterItsLoginWaitsForTheUser) {
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  model_->clock = [&now] { return now; };
  struct Case {
    const char* name;
    std::chrono::seconds after;
    bool held;
  };
  for (const Case& c : {Case{"at once", std::chrono::seconds(2), true},
                        Case{"a while later", std::chrono::seconds(60), false}}) {
    SCOPED_TRACE(c.name);
    model_->Update(navigateMsg{ScreenLogin});
    model_->Update(loginApprovedMsg{{}, model_->as<loginModel>()->origin.gen});
    model_->Update(navigateMsg{ScreenInbox});
    now += c.after;
    const tui::Cmd next = model_->Update(errMsg{authFailure()});
    EXPECT_EQ(model_->screen(), ScreenLogin);
    const std::vector<tui::Msg> results = runAll(next);
    // Only a login that starts asks the service for a code (which fails here).
    EXPECT_EQ(find<errMsg>(results) != nullptr, !c.held);
    if (c.held) {
      EXPECT_NE(model_->as<loginModel>()->err.find("Press r to sign in again"), std::string::npos);
      EXPECT_NE(view().find("Press r to sign in again"), std::string::npos) << view();
      EXPECT_TRUE(model_->Update(tui::KeyMsg{"r"})) << "r starts the sign-in";
    }
    ASSERT_TRUE(session_->OnTokens("a", "r", 1800, "").ok());
  }
}

// What escapes a command reaches the screen shown as its own error.
TEST_F(AppTest, ACommandThatThrewIsShownOnTheScreen) {
  model_->Update(navigateMsg{ScreenInbox});
  model_->Update(tui::CommandFailedMsg{"load threads", "bad_alloc\x1b[2J"});
  EXPECT_EQ(model_->screen(), ScreenInbox);
  EXPECT_EQ(model_->as<inboxModel>()->err, "internal error in load threads: bad_alloc[2J");
}

TEST_F(AppTest, OtherErrorsStayWithTheScreen) {
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  model_->Update(navigateMsg{ScreenInbox});
  EXPECT_FALSE(model_->Update(errMsg{Error("network: connection refused")}));
  EXPECT_EQ(model_->screen(), ScreenInbox);
  EXPECT_TRUE(session_->LoggedIn());
}

TEST_F(AppTest, SessionGateSendsToTheLoginAfterAnyMessage) {
  config::Config cfg = FileSourceConfig();
  cfg.SecretKeyFile = "/keys/me.asc";
  reset(cfg);
  for (Screen s : {ScreenSplash, ScreenInbox, ScreenSettings, ScreenDecrypt}) {
    SCOPED_TRACE(ScreenName(s));
    reset(cfg);
    model_->Update(navigateMsg{s});
    model_->Update(tui::KeyMsg{"x"});
    EXPECT_EQ(model_->screen(), s) << "signed in: the screen stays";
    ASSERT_TRUE(session_->Logout().ok());
    model_->Update(statusMsg{"anything"});
    EXPECT_EQ(model_->screen(), ScreenLogin);
  }
  // The login screen itself needs no session.
  model_->Update(tui::KeyMsg{"x"});
  EXPECT_EQ(model_->screen(), ScreenLogin);
}

TEST_F(AppTest, SplashLeadsToTheUnlockScreenOnlyWithAKey) {
  config::Config with_key = FileSourceConfig();
  with_key.SecretKeyFile = "/keys/me.asc";
  struct Case {
    const char* name;
    config::Config cfg;
    Screen next;
  };
  for (const Case& c : {Case{"key file", with_key, ScreenUnlock},
                        Case{"no key", FileSourceConfig(), ScreenInbox}}) {
    SCOPED_TRACE(c.name);
    reset(c.cfg);
    const tui::Cmd start = model_->Update(navigateMsg{ScreenSplash});
    EXPECT_EQ(model_->screen(), ScreenSplash);
    EXPECT_EQ(model_->as<splashModel>()->width, 100);
    EXPECT_TRUE(model_->as<splashModel>()->deciding);
    // A key before the decision waits for it, and says so.
    EXPECT_FALSE(model_->Update(tui::KeyMsg{"enter"}));
    EXPECT_NE(view().find("one moment\u2026"), std::string::npos);
    const std::vector<tui::Msg> decided = runAll(start);
    ASSERT_NE(find<splashNextMsg>(decided), nullptr);
    const tui::Msg nav = RunCmd(model_->Update(*find<splashNextMsg>(decided)));
    EXPECT_EQ(model_->as<splashModel>()->next, c.next);
    ASSERT_NE(As<navigateMsg>(nav), nullptr);
    EXPECT_EQ(As<navigateMsg>(nav)->screen, c.next);
  }
}

TEST_F(AppTest, GnuPGDialogIsOfferedUntilDismissed) {
  struct Case {
    const char* name;
    std::string key_file;
    bool shown;
  };
  for (const Case& c : {Case{"no key file", "", true}, Case{"blank key file", "   ", true},
                        Case{"key file", "/keys/me.asc", false}}) {
    SCOPED_TRACE(c.name);
    config::Config cfg = FileSourceConfig();
    cfg.SecretKeyFile = c.key_file;
    reset(cfg);
    model_->Update(navigateMsg{ScreenUnlock});
    EXPECT_EQ(model_->showGPGModal, c.shown);
    EXPECT_EQ(view().find("GnuPG required") != std::string::npos, c.shown);
  }

  reset(FileSourceConfig());
  model_->Update(navigateMsg{ScreenInbox});
  ASSERT_TRUE(model_->showGPGModal);
  EXPECT_EQ(model_->gpgModal.width, 100);
  // Input goes to the dialog ...
  model_->Update(tui::KeyMsg{"tab"});
  EXPECT_EQ(model_->gpgModal.focus, 1);
  // ... and "enter" on "dismiss" hides it for the rest of the run.
  const tui::Msg dismiss = RunCmd(model_->Update(tui::KeyMsg{"enter"}));
  ASSERT_NE(As<dismissGPGMissingMsg>(dismiss), nullptr);
  model_->Update(dismiss);
  EXPECT_FALSE(model_->showGPGModal);
  EXPECT_TRUE(model_->gpgModalDismissed);
  model_->Update(navigateMsg{ScreenInbox});
  EXPECT_FALSE(model_->showGPGModal);

  // Entering the settings only hides it: it comes back on the next entry.
  reset(FileSourceConfig());
  model_->Update(navigateMsg{ScreenInbox});
  ASSERT_TRUE(model_->showGPGModal);
  const tui::Msg to_settings = RunCmd(model_->Update(tui::KeyMsg{"s"}));
  ASSERT_NE(As<navigateMsg>(to_settings), nullptr);
  model_->Update(to_settings);
  EXPECT_EQ(model_->screen(), ScreenSettings);
  EXPECT_FALSE(model_->showGPGModal);
  model_->Update(navigateMsg{ScreenUnlock});
  EXPECT_TRUE(model_->showGPGModal);
  EXPECT_EQ(model_->gpgModal.focus, 0) << "shown afresh";
}

TEST_F(AppTest, ErrorHandlingStillRunsUnderTheDialog) {
  reset(FileSourceConfig());
  model_->Update(navigateMsg{ScreenInbox});
  ASSERT_TRUE(model_->showGPGModal);
  // The session gate and the error handling still run under the dialog.
  model_->Update(errMsg{authFailure()});
  EXPECT_EQ(model_->screen(), ScreenLogin);
  EXPECT_FALSE(session_->LoggedIn());
  // The dialog does not stay over the login: it is hidden, not dismissed,
  // and the keys are the login's again.
  EXPECT_FALSE(model_->showGPGModal);
  EXPECT_FALSE(model_->gpgModalDismissed);
  EXPECT_EQ(view().find("GnuPG required"), std::string::npos);
  EXPECT_NE(view().find("Device login"), std::string::npos);
  EXPECT_FALSE(model_->Update(tui::KeyMsg{"enter"}));
  EXPECT_EQ(model_->screen(), ScreenLogin);
}

TEST_F(AppTest, NewKeyIsConfiguredAndClaimed) {
  crypto::SetGPGDisabled(false);  // a key was just made with it
  model_->Update(navigateMsg{ScreenSettings});
  crypto::SecretKeyInfo key;
  key.Fingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";
  const tui::Cmd claim = model_->Update(gpgKeyGeneratedMsg{key});
  EXPECT_EQ(model_->screen(), ScreenUnlock);
  EXPECT_EQ(model_->claimStatus, "claiming");
  EXPECT_TRUE(model_->as<unlockModel>()->generating);
  EXPECT_EQ(model_->as<unlockModel>()->info,
            "Key created \u2014 claiming & verifying with zelvo-host\u2026");
  EXPECT_FALSE(model_->showGPGModal);
  EXPECT_FALSE(home_.Exists(home_.ConfigFile())) << "written by the command, not by Update";

  // The command makes the key the one in use, then claims it (the service
  // is not there).
  const std::vector<tui::Msg> results = runAll(claim);
  EXPECT_EQ(session_->Cfg().KeySource, "gpg");
  EXPECT_EQ(session_->Cfg().GPGFingerprint, key.Fingerprint);
  const config::LoadResult saved = config::Load();
  EXPECT_EQ(saved.config.GPGFingerprint, key.Fingerprint);
  const errMsg* failed = find<errMsg>(results);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(HasPrefix(failed->Error(), "check account key: network: ")) << failed->Error();

  // The claim fails: the key screen learns why and stops waiting.
  model_->Update(errMsg{Error("check account key: network: connection refused")});
  EXPECT_EQ(model_->claimStatus, "");
  EXPECT_FALSE(model_->as<unlockModel>()->generating);
  EXPECT_EQ(model_->as<unlockModel>()->err, "check account key: network: connection refused");
  EXPECT_EQ(model_->screen(), ScreenUnlock);
}

// A settings file that cannot be written is reported, and the claim goes on.
TEST_F(AppTest, NewKeyWhoseSettingsCannotBeSavedIsStillClaimed) {
  crypto::SetGPGDisabled(false);
  model_->Update(navigateMsg{ScreenSettings});
  crypto::SecretKeyInfo key;
  key.Fingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";
  const tui::Cmd claim = model_->Update(gpgKeyGeneratedMsg{key});
  platform::SetWriteFaultForTest([](std::string_view step) { return step == "write" ? EIO : 0; });
  const std::vector<tui::Msg> results = runAll(claim);
  platform::SetWriteFaultForTest({});
  // Besides the unlock screen's own start: the failed write and the claim.
  const errMsg* save = nullptr;
  const errMsg* claimed = nullptr;
  for (const tui::Msg& m : results) {
    if (const auto* e = As<errMsg>(m)) (e->origin == "save-settings" ? save : claimed) = e;
  }
  ASSERT_NE(save, nullptr);
  EXPECT_TRUE(HasPrefix(save->Error(), "save settings: ")) << save->Error();
  EXPECT_EQ(session_->Cfg().GPGFingerprint, key.Fingerprint) << "in force all the same";
  model_->Update(*save);
  EXPECT_EQ(model_->claimStatus, "claiming") << "the claim is still running";
  ASSERT_NE(claimed, nullptr);
  EXPECT_TRUE(HasPrefix(claimed->Error(), "check account key: ")) << claimed->Error();
}

// A late failure of a screen left behind (a slow listing, a claim that is
// over) is not news for the key screens: nothing is replaced or stopped.
TEST_F(AppTest, LateErrorsOfOtherScreensLeaveTheKeyScreensAlone) {
  for (const std::string& origin : {std::string("inbox#999999"), std::string()}) {
    SCOPED_TRACE(origin);
    model_->Update(navigateMsg{ScreenSettings});
    model_->as<settingsModel>()->generating = true;
    model_->Update(errMsg{Error("load threads: network: connection refused"), origin});
    EXPECT_EQ(model_->as<settingsModel>()->err, "");
    EXPECT_EQ(model_->as<settingsModel>()->gpgErr, "");
    EXPECT_TRUE(model_->as<settingsModel>()->generating) << "gpg is still making the key";

    model_->Update(navigateMsg{ScreenUnlock});
    model_->as<unlockModel>()->generating = true;
    model_->Update(errMsg{Error("load threads: network: connection refused"), origin});
    EXPECT_EQ(model_->as<unlockModel>()->err, "");
    EXPECT_TRUE(model_->as<unlockModel>()->generating);
  }
}

TEST_F(AppTest, FinishedClaimThatCannotUnlockAsksForThePassphrase) {
  struct Case {
    bool already;
    const char* info;
  };
  for (const Case& c :
       {Case{true, "Key already claimed on this account. Enter passphrase to unlock."},
        Case{false, "Key claimed and verified. Enter passphrase to unlock."}}) {
    SCOPED_TRACE(c.already);
    reset(FileSourceConfig());  // a key file source without a file cannot unlock
    model_->Update(navigateMsg{ScreenUnlock});
    model_->claimStatus = "claiming";
    model_->as<unlockModel>()->generating = true;
    model_->as<unlockModel>()->err = "old";
    api::PgpKeyStatus key;
    key.Fingerprint = "F";
    key.Status = "claimed";
    const tui::Cmd unlock = model_->Update(pgpVerifiedMsg{key, c.already});
    EXPECT_EQ(model_->claimStatus, "");
    EXPECT_FALSE(model_->as<unlockModel>()->generating);
    EXPECT_TRUE(model_->as<unlockModel>()->busy) << "the unlock runs in the background";
    const std::vector<tui::Msg> tried = runAll(unlock);
    ASSERT_EQ(tried.size(), 1u);
    ASSERT_NE(As<claimUnlockMsg>(tried[0]), nullptr);
    EXPECT_FALSE(model_->Update(tried[0]));
    EXPECT_EQ(model_->screen(), ScreenUnlock);
    EXPECT_FALSE(model_->as<unlockModel>()->busy);
    EXPECT_EQ(model_->as<unlockModel>()->info, c.info);
    EXPECT_EQ(model_->as<unlockModel>()->err, "");
    ASSERT_TRUE(session_->Account().has_value());
    EXPECT_EQ(session_->Account()->Status, "claimed");
  }
}

TEST_F(AppTest, FinishedClaimWithAnUnlockableKeyOpensTheInbox) {
  crypto::SetGPGDisabled(false);
  standin::testing::GpgHome gpg;
  ASSERT_EQ(gpg.fingerprint().size(), 40u);
  const testutil::ScopedEnv gnupg_home("GNUPGHOME", gpg.dir());
  config::Config cfg = FileSourceConfig();
  cfg.KeySource = "gpg";
  cfg.GPGFingerprint = gpg.fingerprint();
  reset(cfg);
  model_->Update(navigateMsg{ScreenUnlock});
  const std::vector<tui::Msg> tried =
      runAll(model_->Update(pgpVerifiedMsg{api::PgpKeyStatus{}, false}));
  EXPECT_EQ(model_->screen(), ScreenUnlock);
  ASSERT_EQ(tried.size(), 1u);
  model_->Update(tried[0]);
  EXPECT_EQ(model_->screen(), ScreenInbox);
  EXPECT_TRUE(session_->Keys().IsUnlocked());
}

// ---- No waiting on the interface thread --------------------------------------

// Every file under `dir` with its size and modification time.
std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string line = e.path().string();
    if (e.is_regular_file()) {
      line += " " + std::to_string(e.file_size()) + " " +
              std::to_string(e.last_write_time().time_since_epoch().count());
    }
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- The live inbox ------------------------------------------------------------

// The entries of a command, batches unpacked, without running any.
std::vector<tui::Cmd> entries(const tui::Cmd& cmd) {
  std::vector<tui::Cmd> out;
  if (!cmd) return out;
  if (const auto* batch = cmd.target<tui::BatchCmd>()) {
    for (const tui::Cmd& c : batch->cmds) {
      for (tui::Cmd& e : entries(c)) out.push_back(std::move(e));
    }
  } else {
    out.push_back(cmd);
  }
  return out;
}

// What a command writes to the terminal, in order.
std::string written(const tui::Cmd& cmd) {
  std::string out;
  for (const tui::Cmd& c : entries(cmd)) {
    if (const auto* r = c.target<tui::RuntimeCmd>()) {
      if (const auto* w = std::any_cast<tui::WriteToTerminalMsg>(&r->msg)) out += w->bytes;
      // An alert as the runtime gets it: the bell is rung whatever the focus,
      // a desktop notification goes out as the focus allows.
      if (const auto* n = std::any_cast<tui::NotifyMsg>(&r->msg)) {
        if (n->style == tui::AlertStyle::kBell) out += "\a";
        if (n->style == tui::AlertStyle::kDesktop)
          out += "<desktop " + n->title + ": " + n->body + ">";
        if (n->style == tui::AlertStyle::kOff) out += "<off>";
      }
    }
  }
  return out;
}

// The background listing's timer among a command's entries: its delay
// (negative when there is none) and the generation it reports.
struct LiveTimer {
  std::chrono::milliseconds delay{-1};
  uint64_t gen = 0;
};
LiveTimer liveTimer(const tui::Cmd& cmd) {
  for (const tui::Cmd& c : entries(cmd)) {
    if (const auto* t = c.target<tui::TickCmd>()) {
      const tui::Msg fired = t->fn({});
      if (const auto* m = As<liveRefreshTickMsg>(fired)) return {t->delay, m->gen};
    }
  }
  return {};
}
bool armed(const tui::Cmd& cmd) { return liveTimer(cmd).delay.count() >= 0; }

api::ThreadSummary summary(std::string hash, int64_t unread) {
  api::ThreadSummary t;
  t.SenderHash = std::move(hash);
  t.UnreadCount = unread;
  return t;
}

class AppLiveTest : public AppTest {
 protected:
  void SetUp() override {
    config::Config cfg = FileSourceConfig();
    cfg.SecretKeyFile = "/keys/me.asc";  // no GnuPG dialog over the inbox
    reset(cfg);
    model_->live = LiveRefresh({}, [] { return 0.5; });
    model_->Update(navigateMsg{ScreenInbox});
  }

  // Fires the live timer `cmd` holds; returns what the root model answers.
  tui::Cmd fire(const tui::Cmd& cmd) {
    EXPECT_TRUE(armed(cmd)) << "no timer armed";
    return model_->Update(liveRefreshTickMsg{liveTimer(cmd).gen});
  }

  // A background listing as its command would report it.
  tui::Cmd refreshed(std::vector<api::ThreadSummary> threads) {
    return model_->Update(threadsRefreshedMsg{{true, std::move(threads)}, model_->live.epoch()});
  }
  tui::Cmd failed(Error e) {
    return model_->Update(threadsRefreshFailedMsg{std::move(e), model_->live.epoch()});
  }
};

TEST_F(AppLiveTest, ListingsSetTheTitleAndNewUnreadMessagesRingOnce) {
  // The first listing: the title, and the timer for the next one.
  tui::Cmd next = model_->Update(threadsLoadedMsg{{true, {summary("a", 1), summary("b", 0)}}});
  EXPECT_EQ(written(next), "\x1b]2;zelvo (1 unread)\x1b\\") << "no bell for a listing asked for";
  ASSERT_TRUE(armed(next));
  EXPECT_EQ(liveTimer(next).delay, std::chrono::seconds(30));

  // The timer fires on the inbox: a background listing (not a timer) starts.
  const tui::Cmd fetch = fire(next);
  ASSERT_TRUE(fetch);
  EXPECT_FALSE(armed(fetch));
  EXPECT_FALSE(model_->as<inboxModel>()->loading) << "no spinner";

  struct Case {
    const char* name;
    std::vector<api::ThreadSummary> listing;
    bool bell;
    std::string title;
  };
  const Case cases[] = {
      {"nothing new", {summary("a", 1), summary("b", 0)}, true, "\x1b]2;zelvo (1 unread)\x1b\\"},
      {"two new messages",
       {summary("a", 2), summary("b", 1)},
       true,
       "\a\x1b]2;zelvo (3 unread)\x1b\\"},
      {"all read elsewhere", {summary("a", 0), summary("b", 0)}, true, "\x1b]2;zelvo\x1b\\"},
      {"a new sender, bell switched off",
       {summary("c", 1)},
       false,
       "\x1b]2;zelvo (1 unread)\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->bell = c.bell;
    next = refreshed(c.listing);
    EXPECT_EQ(written(next), c.title);
    EXPECT_TRUE(armed(next));
    EXPECT_EQ(model_->as<inboxModel>()->threads.size(), c.listing.size());
  }
  EXPECT_EQ(written(model_->Update(threadsRefreshedMsg{{true, {summary("x", 9)}}, 999})), "")
      << "an answer of another session's schedule is dropped";
}

// Background listings ask with the version of the last listing; one the
// service says is unchanged keeps the rows, writes nothing and arms the next.
TEST_F(AppLiveTest, AnUnchangedListingKeepsEverything) {
  tui::Cmd next =
      model_->Update(threadsLoadedMsg{{true, {summary("a", 1), summary("b", 0)}}, "\"v1\""});
  EXPECT_EQ(model_->listingETag, "\"v1\"");
  const std::string before = model_->View();
  next = model_->Update(threadsRefreshedMsg{{}, model_->live.epoch(), "\"v1\"", true});
  EXPECT_EQ(written(next), "") << "no title, no bell";
  EXPECT_TRUE(armed(next));
  EXPECT_EQ(model_->as<inboxModel>()->threads.size(), 2u);
  EXPECT_EQ(model_->View(), before);
  // A changed listing brings its own version.
  next = model_->Update(
      threadsRefreshedMsg{{true, {summary("a", 2)}}, model_->live.epoch(), "\"v2\""});
  EXPECT_EQ(model_->listingETag, "\"v2\"");
  EXPECT_EQ(model_->as<inboxModel>()->threads.size(), 1u);
}

// New unread messages are announced as the notify setting in force says, with
// their number only; ZELVO_NO_BELL silences the bell and nothing else.
TEST_F(AppLiveTest, NewMessagesAreAnnouncedAsTheSettingSays) {
  struct Case {
    const char* name;
    std::string notify;
    bool bell;
    std::vector<api::ThreadSummary> listing;  // after a listing of a:1, b:0
    std::string alert;
  };
  const Case cases[] = {
      {"bell", "bell", true, {summary("a", 2)}, "\a"},
      {"bell, switched off", "bell", false, {summary("a", 2)}, ""},
      {"desktop, two senders",
       "desktop",
       true,
       {summary("a", 2), summary("b", 1)},
       "<desktop zelvo: 2 new messages>"},
      {"desktop, a new sender with three",
       "desktop",
       true,
       {summary("a", 1), summary("c", 3)},
       "<desktop zelvo: 3 new messages>"},
      {"desktop, one", "desktop", true, {summary("a", 2)}, "<desktop zelvo: 1 new message>"},
      {"desktop without the bell",
       "desktop",
       false,
       {summary("a", 2)},
       "<desktop zelvo: 1 new message>"},
      {"desktop, nothing new", "desktop", true, {summary("a", 1)}, ""},
      {"off", "off", true, {summary("a", 5)}, ""},
      {"unknown acts as bell", "loud", true, {summary("a", 2)}, "\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(session_->UpdateConfig([&](config::Config& cfg) { cfg.Notify = c.notify; }).ok());
    model_->bell = c.bell;
    model_->Update(threadsLoadedMsg{{true, {summary("a", 1), summary("b", 0)}}});
    const std::string out = written(refreshed(c.listing));
    EXPECT_EQ(out.substr(0, out.find("\x1b]2;")), c.alert);
  }
}

TEST_F(AppLiveTest, NoBackgroundListingOffTheListScreensOrWhileOneRuns) {
  tui::Cmd next = model_->Update(threadsLoadedMsg{{true, {summary("a", 0)}}});
  // The inbox's own listing under way: skipped, the next one armed.
  model_->as<inboxModel>()->loading = true;
  next = fire(next);
  EXPECT_TRUE(armed(next));
  model_->as<inboxModel>()->loading = false;

  // A thread is shown: the inbox listing runs in the background there too.
  model_->Update(openThreadMsg{"a"});
  const tui::Cmd fetch = fire(next);
  ASSERT_TRUE(fetch);
  EXPECT_FALSE(armed(fetch));
  next = refreshed({summary("a", 1)});
  EXPECT_EQ(written(next), "\a\x1b]2;zelvo (1 unread)\x1b\\");

  for (Screen s : {ScreenMessage, ScreenCompose, ScreenSettings, ScreenDecrypt, ScreenUnlock}) {
    SCOPED_TRACE(ScreenName(s));
    model_->Update(navigateMsg{s});
    next = fire(next);
    EXPECT_TRUE(armed(next)) << "skipped and armed again";
  }
}

TEST_F(AppLiveTest, TheThreadShownIsListedAgainWhenItsCountMoves) {
  tui::Cmd next = model_->Update(threadsLoadedMsg{{true, {summary("a", 1), summary("b", 0)}}});
  model_->Update(openThreadMsg{"a"});
  model_->as<threadModel>()->loading = false;  // its own listing arrived
  // The service is not there: the quiet listing answers with a failure of
  // the background's origin, which identifies it.
  auto quietListing = [](const tui::Cmd& cmd) {
    for (const tui::Msg& m : runAll(cmd)) {
      if (const auto* e = As<errMsg>(m); e && e->origin == kLiveOrigin) return true;
    }
    return false;
  };
  EXPECT_FALSE(quietListing(refreshed({summary("a", 1), summary("b", 2)}))) << "another thread";
  EXPECT_TRUE(quietListing(refreshed({summary("a", 2), summary("b", 2)})));
  EXPECT_TRUE(quietListing(refreshed({summary("a", 0), summary("b", 2)}))) << "read elsewhere";
  model_->as<threadModel>()->loading = true;
  EXPECT_FALSE(quietListing(refreshed({summary("a", 3), summary("b", 2)})))
      << "a listing is under way";
  // Its failure leaves the thread's error line alone.
  model_->Update(errMsg{Error("network: down"), std::string(kLiveOrigin)});
  EXPECT_EQ(model_->as<threadModel>()->err, "");
}

TEST_F(AppLiveTest, FailuresShowALineFromTheSecondAndAManualRefreshResets) {
  tui::Cmd next = model_->Update(threadsLoadedMsg{{true, {summary("a", 0)}}});
  next = failed(Error("network: connection refused"));
  EXPECT_EQ(liveTimer(next).delay, std::chrono::seconds(60));
  EXPECT_EQ(model_->as<inboxModel>()->liveNote, "") << "one failure shows nothing";
  EXPECT_EQ(model_->as<inboxModel>()->err, "");
  next = failed(Error("network: connection \x1b[31mrefused"));
  EXPECT_EQ(liveTimer(next).delay, std::chrono::seconds(120));
  EXPECT_EQ(model_->as<inboxModel>()->liveNote,
            "background refresh failed 2 times in a row (network: connection [31mrefused) "
            "\u00b7 next try in 2m");
  EXPECT_NE(view().find("background refresh failed 2 times"), std::string::npos);
  EXPECT_EQ(model_->as<inboxModel>()->err, "");
  EXPECT_EQ(model_->as<inboxModel>()->status, "1 threads");
  // The note follows to a thread.
  model_->Update(openThreadMsg{"a"});
  EXPECT_NE(view().find("background refresh failed 2 times"), std::string::npos);

  model_->Update(navigateMsg{ScreenInbox});
  model_->Update(threadsLoadedMsg{{true, {summary("a", 0)}}});  // the inbox's own listing
  failed(Error("network: down"));
  next = failed(Error("network: down"));
  ASSERT_NE(model_->as<inboxModel>()->liveNote, "");
  next = model_->Update(tui::KeyMsg{"r"});
  EXPECT_EQ(model_->as<inboxModel>()->liveNote, "");
  ASSERT_TRUE(armed(next));
  EXPECT_EQ(liveTimer(next).delay, std::chrono::seconds(30));
}

TEST_F(AppLiveTest, AnAuthenticationFailureEndsTheSessionAndTheSchedule) {
  tui::Cmd next = model_->Update(threadsLoadedMsg{{true, {summary("a", 2)}}});
  ASSERT_TRUE(fire(next));
  const tui::Cmd end = failed(authFailure());
  EXPECT_EQ(model_->screen(), ScreenLogin);
  EXPECT_FALSE(session_->LoggedIn());
  EXPECT_EQ(written(end), "\x1b]2;zelvo\x1b\\") << "the title loses its number";
  ASSERT_NE(find<errMsg>(runAll(end)), nullptr);  // the login's start ran, token file deleted
  EXPECT_FALSE(home_.Exists(home_.TokenFile()));
  EXPECT_FALSE(model_->live.running());
  EXPECT_FALSE(fire(next)) << "a timer of the ended session does nothing";
}

TEST(LiveOptionsTest, RefreshSecondsFromTheEnvironment) {
  struct Case {
    const char* name;
    const char* value;
    std::chrono::seconds want;
  };
  const Case cases[] = {
      {"unset", nullptr, std::chrono::seconds(30)},
      {"a whole number", "5", std::chrono::seconds(5)},
      {"below the least", "0", std::chrono::seconds(2)},
      {"negative", "-3", std::chrono::seconds(2)},
      {"above the most", "99999", std::chrono::seconds(3600)},
      {"empty", "", std::chrono::seconds(30)},
      {"with a unit", "5s", std::chrono::seconds(30)},
      {"not a number", "soon", std::chrono::seconds(30)},
      {"too large for any integer", "99999999999999999999999", std::chrono::seconds(30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(liveOptionsFromEnv(c.value).interval, c.want);
  }
}

// Environment reads made on this process while `armed` is set. The test
// program's own getenv stands in for the C library's (calls from the code
// linked into it land here), reading the environment the same way.
std::atomic<bool> envArmed{false};
std::atomic<int> envReads{0};

}  // namespace
}  // namespace zelvo::ui

extern "C" char* getenv(const char* name) {  // NOLINT: stands in for the C library's
  if (zelvo::ui::envArmed.load()) ++zelvo::ui::envReads;
  const size_t len = std::strlen(name);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, name, len) == 0 && (*e)[len] == '=') return *e + len + 1;
  }
  return nullptr;
}

namespace zelvo::ui {
namespace {

// Update runs no child process and touches no file, even where the work it
// leads to does both: the splash's decision (a gpg listing with the source
// "auto"), the unlock after a claim, and the tokens stored after a login
// approval all wait for their commands.
TEST(AppNoWaitTest, UpdateRunsNoProcessAndTouchesNoFile) {
  TempConfigHome home;
  // A gpg that counts its runs and knows no key.
  testutil::TempDir bin_dir("zelvo-fake-gpg");
  const std::string bin = bin_dir.str();
  std::ofstream(bin + "/gpg") << "#!/bin/sh\necho run >> \"${0%/*}/runs\"\nexit 0\n";
  ::chmod((bin + "/gpg").c_str(), 0755);
  auto runs = [&] {
    std::ifstream f(bin + "/runs");
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(f), {}, '\n'));
  };
  const testutil::ScopedEnv path("PATH", bin);
  crypto::SetGPGDisabled(false);

  config::Config cfg = FileSourceConfig();
  cfg.KeySource = "auto";
  ASSERT_TRUE(config::SaveTokens(TokensWith("a", "r")).ok());
  auto session = std::make_shared<Session>(cfg, TokensWith("a", "r"));
  Model model(session);
  model.Update(tui::WindowSizeMsg{80, 24});
  const std::vector<std::string> before = snapshot(home.dir());

  // Nor does it read the environment (a search of PATH starts there).
  envReads = 0;
  envArmed = true;
  const tui::Cmd decide = model.Update(navigateMsg{ScreenSplash});
  model.Update(tui::KeyMsg{"x"});
  model.Update(navigateMsg{ScreenUnlock});
  const tui::Cmd unlock = model.Update(pgpVerifiedMsg{api::PgpKeyStatus{}, false});
  model.Update(navigateMsg{ScreenLogin});
  api::DeviceCodeResponse code;
  code.DeviceCode = "dev";
  code.UserCode = "ABCD-EFGH";
  code.ExpiresIn = 900;
  model.Update(loginStartedMsg{code, model.as<loginModel>()->origin.gen});
  api::TokenResponse tokens;
  tokens.AccessToken = "a2";
  tokens.RefreshToken = "r2";
  const tui::Cmd store = model.Update(loginApprovedMsg{tokens, model.as<loginModel>()->origin.gen});
  model.Update(navigateMsg{ScreenInbox});
  model.Update(gpgFoundMsg{false});
  model.View();
  envArmed = false;

  EXPECT_EQ(envReads, 0);
  EXPECT_EQ(runs(), 0);
  EXPECT_EQ(snapshot(home.dir()), before);

  // The commands do the work; the fake gpg is the one they run.
  ASSERT_NE(find<splashNextMsg>(runAll(decide)), nullptr);
  EXPECT_GE(runs(), 1);
  ASSERT_NE(find<claimUnlockMsg>(runAll(unlock)), nullptr);
  ASSERT_NE(find<navigateMsg>(runAll(store)), nullptr);
  EXPECT_NE(snapshot(home.dir()), before);
  EXPECT_EQ((*config::LoadTokens())->RefreshToken, "r2");
}

// ---- The start-up decision ----------------------------------------------------

TEST(AppStartupTest, WithoutATokenFileNoRequestIsMade) {
  TempConfigHome home;
  std::atomic<int> requests{0};
  httplib::Server server;
  server.set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.status = 500;
    return httplib::Server::HandlerResponse::Handled;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // Stopped and joined however the test ends (an ASSERT returns early).
  const std::unique_ptr<std::thread, std::function<void(std::thread*)>> joined(
      &serving, [&server](std::thread* t) {
        server.stop();
        t->join();
      });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  for (auto tokens : {std::optional<config::Tokens>(), std::optional(TokensWith("acc", ""))}) {
    auto session = std::make_shared<Session>(
        FileSourceConfig("http://127.0.0.1:" + std::to_string(port)), tokens);
    Model model(session);
    const std::vector<tui::Msg> first = runAll(model.Init());
    ASSERT_EQ(first.size(), 4u)
        << "the decision, the contacts, the search for gpg and the program's window title";
    ASSERT_NE(As<navigateMsg>(first[0]), nullptr);
    EXPECT_EQ(As<navigateMsg>(first[0])->screen, ScreenLogin);
    ASSERT_NE(As<contactsMsg>(first[1]), nullptr);
    EXPECT_TRUE(As<contactsMsg>(first[1])->snapshot->loaded());
    EXPECT_NE(As<gpgFoundMsg>(first[2]), nullptr);
    ASSERT_NE(As<tui::WriteToTerminalMsg>(first[3]), nullptr);
    EXPECT_EQ(As<tui::WriteToTerminalMsg>(first[3])->bytes, "\x1b]2;zelvo\x1b\\");
  }
  EXPECT_EQ(requests.load(), 0);
}

TEST(AppStartupTest, RefreshDecidesBetweenSplashAndLogin) {
  TempConfigHome home;
  standin::testing::Standin standin;
  const standin::testing::Tokens good = standin.Login();

  struct Case {
    const char* name;
    std::string url;
    config::Tokens tokens;
    Screen want;
    bool file_kept;  // only the service's rejection deletes the token file
  };
  const Case cases[] = {
      {"accepted", standin.url(), TokensWith(good.access, good.refresh), ScreenSplash, true},
      {"rejected", standin.url(), TokensWith("acc", "not-a-token"), ScreenLogin, false},
      {"unreachable", "http://127.0.0.1:9", TokensWith("acc", "ref"), ScreenLogin, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(config::SaveTokens(c.tokens).ok());
    auto session = std::make_shared<Session>(FileSourceConfig(c.url), c.tokens);
    Model model(session);
    model.Update(tui::WindowSizeMsg{80, 24});
    const std::vector<tui::Msg> first = runAll(model.Init());
    const bool kept = c.want == ScreenSplash;
    if (kept) {
      ASSERT_NE(find<navigateMsg>(first), nullptr);
      EXPECT_EQ(find<navigateMsg>(first)->screen, c.want);
    } else {
      // The login says why it is shown.
      const renewalFailedMsg* failed = find<renewalFailedMsg>(first);
      ASSERT_NE(failed, nullptr);
      model.Update(*failed);
      EXPECT_EQ(model.screen(), ScreenLogin);
      EXPECT_TRUE(
          HasPrefix(model.as<loginModel>()->notice, "The saved session could not be renewed ("))
          << model.as<loginModel>()->notice;
      EXPECT_NE(plain(model.View()).find("could not be renewed"), std::string::npos);
    }
    EXPECT_EQ(session->LoggedIn(), kept);
    EXPECT_EQ(home.Exists(home.TokenFile()), c.file_kept);
    if (kept) {
      EXPECT_NE(session->RefreshToken(), good.refresh) << "the service rotates it";
      auto saved = config::LoadTokens();
      ASSERT_TRUE(saved.ok() && saved->has_value());
      EXPECT_EQ((*saved)->RefreshToken, session->RefreshToken());
    }
  }
}

}  // namespace
}  // namespace zelvo::ui
