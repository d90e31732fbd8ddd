// Journeys through start-up and the device login: the real program against
// the stand-in service, as a user sees them in a 100 × 30 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "driver.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 100;
constexpr int kRows = 30;
const char* const kSplashPrompt = "press any key to continue";

// The user code shown on the login screen ("ABCD-EFGH"), or empty.
std::string shownCode(const std::string& screen) {
  auto codeChar = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (size_t i = 4; i + 4 < screen.size(); ++i) {
    if (screen[i] != '-') continue;
    bool ok = (i == 4 || !codeChar(screen[i - 5])) &&
              (i + 5 == screen.size() || !codeChar(screen[i + 5]));
    for (size_t k = 1; k <= 4 && ok; ++k) ok = codeChar(screen[i - k]) && codeChar(screen[i + k]);
    if (ok) return screen.substr(i - 4, 9);
  }
  return "";
}

// Quits with ctrl+c and checks the exit status and the terminal left behind.
void quitCleanly(ClientSession& app, const char* key = "ctrl+c") {
  app.Key(key);
  EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
  EXPECT_EQ(app.NotRestored(), "");
}

TEST(LoginJourneyTest, FirstStartShowsTheLoginWithoutRenewingAnything) {
  Sandbox box;
  StandinProcess service({"--approve", "manual"});
  ASSERT_FALSE(service.url().empty()) << service.error();

  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("waiting for approval")) << app.Screen();
  EXPECT_NE(shownCode(app.Screen()), "") << app.Screen();
  EXPECT_NE(app.Screen().find(service.url() + "/device?user_code="), std::string::npos)
      << app.Screen();
  EXPECT_TRUE(app.pty().screen().AltScreen());

  // Without a token file the only request is the device code's.
  const std::string log = service.Log();
  EXPECT_NE(log.find("POST /api/device/code"), std::string::npos) << log;
  EXPECT_EQ(log.find("/api/device/token"), std::string::npos) << log;
  EXPECT_EQ(FileMode(box.TokenFile()), -1);

  quitCleanly(app, "q");
}

TEST(LoginJourneyTest, RestartShowsANewCode) {
  Sandbox box;
  StandinProcess service({"--approve", "manual"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText("waiting for approval")) << app.Screen();
  const std::string first = shownCode(app.Screen());
  ASSERT_NE(first, "");

  app.Key("r");
  ASSERT_TRUE(app.pty().WaitFor([&] {
    const std::string code = shownCode(app.Screen());
    return !code.empty() && code != first;
  })) << app.Screen();
  const std::string second = shownCode(app.Screen());

  // A click on the restart button asks for yet another code.
  const auto button = app.Find("[ restart login ]");
  ASSERT_TRUE(button.has_value()) << app.Screen();
  app.Click(button->first + 2, button->second);
  ASSERT_TRUE(app.pty().WaitFor([&] {
    const std::string code = shownCode(app.Screen());
    return !code.empty() && code != second && code != first;
  })) << app.Screen();
  quitCleanly(app);
}

// Approval stores the tokens and leads to the splash; the next start with
// those tokens renews them and goes straight to the splash, and on.
TEST(LoginJourneyTest, ApprovedLoginIsRememberedAcrossStarts) {
  Sandbox box;
  StandinProcess service({"--approve", "auto", "--approve-delay", "0", "--interval", "1"});
  ASSERT_FALSE(service.url().empty()) << service.error();

  {
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
    ASSERT_TRUE(app.WaitForText(kSplashPrompt)) << app.Screen();
    EXPECT_EQ(FileMode(box.TokenFile()), 0600);
    const std::string tokens = ReadFile(box.TokenFile()).value_or("");
    EXPECT_NE(tokens.find("\"refresh_token\": \""), std::string::npos) << tokens;
    EXPECT_EQ(tokens.find("\"refresh_token\": \"\""), std::string::npos) << tokens;
    quitCleanly(app);
  }
  const std::string before = ReadFile(box.TokenFile()).value_or("");

  {
    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.WaitForText(kSplashPrompt)) << app.Screen();
    EXPECT_EQ(app.Output().find("Device login"), std::string::npos) << "no login screen on the way";
    EXPECT_NE(service.Log().find("POST /api/device/token"), std::string::npos);
    EXPECT_NE(ReadFile(box.TokenFile()).value_or(""), before) << "renewed tokens are stored";
    EXPECT_EQ(FileMode(box.TokenFile()), 0600);

    // Any key leaves the splash; without gpg and without a key file the
    // inbox comes up under the GnuPG dialog, with mouse reporting on.
    app.Key("x");
    ASSERT_TRUE(app.WaitForText("GnuPG required")) << app.Screen();
    EXPECT_NE(app.pty().screen().MouseMode(), 0);
    app.Key("esc");
    ASSERT_TRUE(app.WaitForText("ZELVO   inbox")) << app.Screen();
    quitCleanly(app);
  }
}

TEST(LoginJourneyTest, SplashMovesOnByItself) {
  Sandbox box;
  StandinProcess service({"--approve", "auto", "--approve-delay", "0", "--interval", "1"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText(kSplashPrompt)) << app.Screen();
  ASSERT_TRUE(app.WaitForText("GnuPG required", milliseconds(5000))) << app.Screen();
  quitCleanly(app);
}

TEST(LoginJourneyTest, RejectedTokensAreDeletedAndTheLoginShown) {
  Sandbox box;
  StandinProcess service({"--approve", "manual"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ASSERT_EQ(::mkdir((box.config() + "/zelvo-host-tui").c_str(), 0700), 0);
  {
    std::ofstream out(box.TokenFile());
    out << R"({"access_token": "old", "refresh_token": "not-known-here", "token_type": "Bearer",)"
        << R"( "scope": "", "expires_at": "0001-01-01T00:00:00Z"})";
  }
  ASSERT_EQ(FileMode(box.TokenFile()) >= 0, true);

  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
  EXPECT_NE(service.Log().find("POST /api/device/token 400"), std::string::npos) << service.Log();
  EXPECT_EQ(FileMode(box.TokenFile()), -1) << "the rejected tokens are gone";
  quitCleanly(app);
}

// A service that approves every login at once and then refuses the session
// would have the program sign in and out twice a second: a session refused
// right after its sign-in leaves the next login to the user.
TEST(LoginJourneyTest, ASessionRefusedRightAfterSignInWaitsForTheUser) {
  Sandbox box;
  StandinProcess service({"--approve-delay", "0", "--fault", "path=/api/messages,status=401"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  ASSERT_TRUE(app.Start({"-base-url", service.url(), "-no-gpg"}).ok());
  ASSERT_TRUE(app.WaitForText(kSplashPrompt)) << app.Screen();
  app.Key(" ");
  const std::string held = "Session refused right after sign-in. Press r to sign in again.";
  // Without a key the program may first offer GnuPG, which the sandbox lacks.
  ASSERT_TRUE(app.pty().WaitFor([&] {
    const std::string screen = app.Screen();
    return screen.find(held) != std::string::npos ||
           screen.find("GnuPG required") != std::string::npos;
  })) << app.Screen();
  if (app.Screen().find("GnuPG required") != std::string::npos) app.Key("esc");
  ASSERT_TRUE(app.WaitForText(held)) << app.Screen();
  auto codes = [&] {
    const std::string log = service.Log();
    int n = 0;
    for (size_t at = log.find("POST /api/device/code"); at != std::string::npos;
         at = log.find("POST /api/device/code", at + 1)) {
      ++n;
    }
    return n;
  };
  // The login waits for the user: it shows no code and has asked for no new one.
  const int before = codes();
  EXPECT_EQ(before, 1) << service.Log();
  EXPECT_EQ(shownCode(app.Screen()), "") << app.Screen();
  app.Key("r");
  ASSERT_TRUE(app.pty().WaitFor([&] { return codes() > before; })) << service.Log();
  quitCleanly(app);
}

TEST(LoginJourneyTest, UnreachableServiceShowsItsErrorOnTheLogin) {
  Sandbox box;
  ClientSession app(box, kCols, kRows);
  // Nothing listens on the discard port.
  ASSERT_TRUE(app.Start({"-base-url", "http://127.0.0.1:9"}).ok());
  ASSERT_TRUE(app.WaitForText("network: ")) << app.Screen();
  EXPECT_NE(app.Screen().find("[ restart login ]"), std::string::npos) << app.Screen();
  quitCleanly(app);
}

TEST(StartJourneyTest, WithoutATerminalTheRunFailsWithStatus1) {
  Sandbox box;
  const PlainRun run = RunWithoutTerminal(box, {"-base-url", "http://127.0.0.1:9"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line";
}

}  // namespace
}  // namespace zelvo::e2e
