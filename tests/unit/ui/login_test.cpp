/*
 * Tests the device login screen from the service's poll answer to the drawn card. pollResultMsg
 * turns an answer into a message, loginModel::Update takes it and returns the next command, and
 * View draws the state. Every request has an origin with a generation and a tag, and Update drops
 * replies whose origin is not the current one, so the fixture sets generation 5 and the tests send
 * messages marked with it. Most of them first send a loginStartedMsg, because polling, the code
 * and the address come from it. The clock is a field the tests move, and the last test polls a
 * local service.
 */
#include "ui/login.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "api/client.h"
#include "fixture.h"
#include "platform/file_write.h"
#include "tui/ansi.h"
#include "tui/color.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"
#include "util/text.h"

namespace zelvo::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;

using TimePoint = std::chrono::system_clock::time_point;

// An interval of 0 means that the service named none, so the caller's own interval applies.
Error apiError(const std::string& message, int64_t interval = 0) {
  return api::MakeError(api::APIError{400, message, interval, false});
}

// The current interval is 7 throughout. A slow_down without an interval gives 7 + 5 = 12, while
// one that names 10 gives 10: the service's number replaces the sum. An answer with neither an
// error nor a token counts as pending, so an empty success can't log anyone in.
TEST(PollResultTest, MapsEachAnswerToTheScreensMessage) {
  api::TokenResponse approved;
  approved.AccessToken = "acc";
  approved.RefreshToken = "ref";
  struct Case {
    const char* name;
    api::PollDeviceResult result;
    enum { kPending, kApproved, kError } want;
    int64_t interval = 0;
    std::string text = {};
  };
  const Case cases[] = {
      {"pending keeps the interval", {{}, apiError("authorization_pending")}, Case::kPending, 7},
      {"pending with the service's interval",
       {{}, apiError("authorization_pending", 3)},
       Case::kPending,
       3},
      {"slow down adds five", {{}, apiError("slow_down")}, Case::kPending, 12},
      {"slow down with the service's interval",
       {{}, apiError("slow_down", 10)},
       Case::kPending,
       10},
      {"state in a 200 answer",
       {api::TokenResponse{}, apiError("slow_down", 9)},
       Case::kPending,
       9},
      {"expired",
       {{}, apiError("expired_token")},
       Case::kError,
       0,
       "device code expired \u2014 press r to restart"},
      {"another service error", {{}, apiError("access_denied")}, Case::kError, 0, "access_denied"},
      {"network failure",
       {{}, Wrap("network", Error("connection refused"))},
       Case::kError,
       0,
       "network: connection refused"},
      {"approved", {approved, std::nullopt}, Case::kApproved},
      {"200 without a token keeps polling",
       {api::TokenResponse{}, std::nullopt},
       Case::kPending,
       7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Generation 42 and its tag must come back in the message, or Update could not tell this
    // answer from that of an earlier request.
    const tui::Msg msg = pollResultMsg(c.result, 7, Origin{42, "login#42"});
    switch (c.want) {
      case Case::kPending: {
        const auto* m = As<loginPendingMsg>(msg);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->interval, c.interval);
        EXPECT_EQ(m->gen, 42u);
        break;
      }
      case Case::kApproved: {
        const auto* m = As<loginApprovedMsg>(msg);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->tokens.AccessToken, "acc");
        EXPECT_EQ(m->gen, 42u);
        break;
      }
      case Case::kError: {
        const auto* m = As<errMsg>(msg);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Error(), c.text);
        // Errors are matched by the tag and not by the number, because errMsg also carries
        // failures of other screens.
        EXPECT_EQ(m->origin, "login#42");
        break;
      }
    }
  }
}

// Rounds to the nearest second with halves going away from zero: 1500 ms gives 2s, 1499 ms gives
// 1s and -1500 ms gives -2s. Once a larger unit is shown the smaller ones stay even at zero, so
// 3605 s is 1h0m5s.
TEST(FormatRemainingTest, HoursMinutesSecondsWithoutLeadingZeros) {
  struct Case {
    milliseconds d;
    const char* want;
  };
  const Case cases[] = {
      {seconds(899), "14m59s"},   {seconds(59), "59s"},         {seconds(3605), "1h0m5s"},
      {seconds(0), "0s"},         {seconds(-2), "-2s"},         {milliseconds(1500), "2s"},
      {milliseconds(1499), "1s"}, {milliseconds(-1500), "-2s"}, {milliseconds(-400), "0s"},
      {seconds(60), "1m0s"},      {seconds(7200), "2h0m0s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(formatRemaining(c.d), c.want);
  }
}

// The card takes the terminal's width less 4, held between 36 and 72: 60 gives 56, 80 gives 76 and
// is cut to 72, and 30 gives 26 and is raised to 36.
TEST(LoginCardTest, WidthFollowsTheTerminal) {
  struct Case {
    int width, card;
  };
  for (const Case& c :
       {Case{120, 72}, Case{80, 72}, Case{76, 72}, Case{60, 56}, Case{30, 36}, Case{0, 36}}) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(loginCardWidth(c.width), c.card);
  }
}

// A login screen with a clock the test moves, on a session whose service
// does not exist (nothing here waits for it).
class LoginModelTest : public ::testing::Test {
 protected:
  // The clock lambda reads now_ through this, so a test that moves now_ moves the model's time as
  // well. The origin is set by hand to make 5 the current generation and 4 an earlier one.
  void SetUp() override {
    session_ = std::make_shared<Session>(FileSourceConfig("http://127.0.0.1:9"), std::nullopt);
    model_ = newLoginModel(
        session_, [this] { return now_; }, 80, 40);
    model_.origin = Origin{5, "login#5"};
  }

  // The code lives 900 seconds. An empty complete address makes the screen fall back to the plain
  // one.
  api::DeviceCodeResponse code(int64_t interval, const std::string& complete = "") {
    api::DeviceCodeResponse c;
    c.DeviceCode = "dev-1";
    c.UserCode = "ABCD-EFGH";
    c.VerificationURI = "http://svc.example/device";
    c.VerificationURIComplete = complete;
    c.ExpiresIn = 900;
    c.Interval = interval;
    return c;
  }

  // The screen as plain text, with its zones recorded.
  std::string view() {
    // Without colours the text can be compared as it stands. Scan has to see the view before
    // zone::Get can find a button, so a test that clicks must draw first.
    tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
    return tui::StripAnsi(tui::zone::Scan(model_.View()));
  }

  // Declared before the session so that the temporary home exists first and is removed last.
  TempConfigHome home_;
  TimePoint now_ = TimePoint(seconds(1'800'000'000));
  std::shared_ptr<Session> session_;
  loginModel model_;
};

// An interval of zero or less becomes 5 seconds, so a bad answer can't make the screen poll
// without a pause. Positive values are taken as they are.
TEST_F(LoginModelTest, StartsPollingAtTheIntervalTheServiceAsks) {
  struct Case {
    int64_t interval;
    int64_t every;
  };
  for (const Case& c : {Case{0, 5}, Case{-3, 5}, Case{2, 2}, Case{9, 9}}) {
    SCOPED_TRACE(c.interval);
    // Put back to a state before the answer, so that each round shows the message itself sets
    // started and clears the old error.
    model_.started = false;
    model_.err = "old";
    EXPECT_TRUE(model_.Update(loginStartedMsg{code(c.interval), 5}));
    EXPECT_TRUE(model_.polling);
    EXPECT_TRUE(model_.started);
    EXPECT_EQ(model_.err, "");
    EXPECT_EQ(model_.interval, c.every);
    EXPECT_EQ(model_.pollEvery, c.every);
    EXPECT_EQ(model_.device, "dev-1");
    EXPECT_EQ(model_.userCode, "ABCD-EFGH");
    EXPECT_EQ(model_.expires, now_ + seconds(900));
  }
}

// The second message has no complete address and must replace the first one's, so the screen can't
// pair a new code with an old link.
TEST_F(LoginModelTest, ShowsTheCompleteAddressWhenThereIsOne) {
  model_.Update(loginStartedMsg{code(2, "http://svc.example/device?user_code=ABCD-EFGH"), 5});
  EXPECT_EQ(model_.url, "http://svc.example/device?user_code=ABCD-EFGH");
  model_.Update(loginStartedMsg{code(2), 5});
  EXPECT_EQ(model_.url, "http://svc.example/device");
}

// ESC and BEL are dropped and a newline becomes a space, while the printable rest of a sequence
// stays: "AB", ESC, "[2JCD" becomes "AB[2JCD". Without the ESC a terminal shows it as plain text.
// The same holds for error messages.
TEST_F(LoginModelTest, ServiceTextIsCleanedOfControlCharacters) {
  api::DeviceCodeResponse c = code(2, "http://svc.example/\x1b]0;owned\x07x\ny");
  c.UserCode = "AB\x1b[2JCD";
  model_.Update(loginStartedMsg{c, 5});
  EXPECT_EQ(model_.userCode, "AB[2JCD");
  EXPECT_EQ(model_.url, "http://svc.example/]0;ownedx y");
  model_.Update(errMsg{Error("bad\x1b[31m\nthing"), model_.origin.tag});
  EXPECT_EQ(model_.err, "bad[31m thing");
}

TEST_F(LoginModelTest, PendingAnswersSetTheNextPoll) {
  model_.Update(loginStartedMsg{code(2), 5});
  EXPECT_TRUE(model_.Update(loginPendingMsg{10, 5}));
  EXPECT_EQ(model_.interval, 10);
  EXPECT_EQ(model_.pollEvery, 10);
  EXPECT_TRUE(model_.Update(loginPendingMsg{0, 5}));
  EXPECT_EQ(model_.pollEvery, 10) << "no interval keeps the current one";

  // Past the device code's lifetime the chain stops with the expiry text.
  now_ += seconds(901);
  // The message is of the current generation, so it is the clock that ends the chain: 901 seconds
  // is one past the code's 900.
  EXPECT_FALSE(model_.Update(loginPendingMsg{10, 5}));
  EXPECT_FALSE(model_.polling);
  EXPECT_EQ(model_.err, "device code expired \u2014 press r to restart");
}

// Generation 4 is one behind the model's 5. Each kind of reply must return no command and change
// nothing; a late loginStartedMsg would otherwise set the interval to 7, and a late approval would
// log the session in.
TEST_F(LoginModelTest, AnswersOfAnEarlierRequestAreDropped) {
  model_.Update(loginStartedMsg{code(2), 5});
  const loginModel before = model_;
  api::TokenResponse tokens;
  tokens.AccessToken = "a";
  tokens.RefreshToken = "r";
  EXPECT_FALSE(model_.Update(loginStartedMsg{code(7), 4}));
  EXPECT_FALSE(model_.Update(loginPendingMsg{30, 4}));
  EXPECT_FALSE(model_.Update(loginApprovedMsg{tokens, 4}));
  EXPECT_FALSE(model_.Update(errMsg{Error("late"), "login#4"}));
  // Failures of other screens' requests are not the login's either.
  EXPECT_FALSE(model_.Update(errMsg{Error("inbox failed")}));
  EXPECT_EQ(model_.interval, before.interval);
  EXPECT_EQ(model_.err, "");
  EXPECT_TRUE(model_.polling);
  EXPECT_FALSE(session_->LoggedIn());
}

TEST_F(LoginModelTest, OwnErrorStopsPolling) {
  model_.Update(loginStartedMsg{code(2), 5});
  EXPECT_FALSE(model_.Update(errMsg{Error("access_denied"), model_.origin.tag}));
  EXPECT_EQ(model_.err, "access_denied");
  EXPECT_FALSE(model_.polling);
  // The generation still matches here, so the stopped polling alone has to refuse the answer.
  EXPECT_FALSE(model_.Update(loginPendingMsg{2, 5})) << "no poll after the chain stopped";
}

TEST_F(LoginModelTest, ApprovalStoresTheTokensAndGoesToTheSplash) {
  model_.Update(loginStartedMsg{code(2), 5});
  api::TokenResponse tokens;
  tokens.AccessToken = "acc";
  tokens.RefreshToken = "ref";
  tokens.ExpiresIn = 600;
  tokens.Scope = "messages";
  // The command Update returns is run at once, and its message is the move to the next screen.
  const tui::Msg next = RunCmd(model_.Update(loginApprovedMsg{tokens, 5}));
  ASSERT_NE(As<navigateMsg>(next), nullptr);
  EXPECT_EQ(As<navigateMsg>(next)->screen, ScreenSplash);
  EXPECT_FALSE(model_.polling);
  EXPECT_TRUE(session_->LoggedIn());
  // Only the owner may read or write the file, since it holds the tokens.
  EXPECT_EQ(home_.Mode(home_.TokenFile()), 0600);
  // Read back from the disk and not from the session, which shows that the tokens would survive a
  // restart of the program.
  auto saved = config::LoadTokens();
  ASSERT_TRUE(saved.ok() && saved->has_value());
  EXPECT_EQ((*saved)->RefreshToken, "ref");
  EXPECT_EQ((*saved)->Scope, "messages");
}

TEST_F(LoginModelTest, ATokenFileThatCannotBeWrittenIsShown) {
  model_.Update(loginStartedMsg{code(2), 5});
  api::TokenResponse tokens;
  tokens.AccessToken = "acc";
  tokens.RefreshToken = "ref";
  // The hook gets the name of each step and returns an errno, or 0 to let the step go on. Here the
  // step named "write" fails with EIO.
  platform::SetWriteFaultForTest([](std::string_view step) { return step == "write" ? EIO : 0; });
  const tui::Msg next = RunCmd(model_.Update(loginApprovedMsg{tokens, 5}));
  // Cleared before the first ASSERT, which leaves the test when it fails and would keep the fault
  // set for later tests.
  platform::SetWriteFaultForTest({});
  const auto* e = As<errMsg>(next);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->origin, model_.origin.tag);
  // The error carries the login's own tag, so the model accepts it when it is fed back and shows
  // its text.
  model_.Update(*e);
  EXPECT_EQ(model_.err, e->Error());
  EXPECT_NE(model_.err.find("input/output error"), std::string::npos) << model_.err;
  EXPECT_TRUE(session_->LoggedIn()) << "the tokens stay in memory";
}

TEST_F(LoginModelTest, KeysRestartAndQuit) {
  model_.Update(loginStartedMsg{code(2), 5});
  model_.err = "device code expired \u2014 press r to restart";
  for (const char* key : {"r", "R"}) {
    SCOPED_TRACE(key);
    const uint64_t old = model_.origin.gen;
    const tui::Cmd start = model_.Update(tui::KeyMsg{key});
    // A new generation makes any reply to the old request stale, so a late answer can't bring the
    // old code back.
    EXPECT_NE(model_.origin.gen, old);
    EXPECT_FALSE(model_.started) << "a keyboard restart hides the old code";
    EXPECT_EQ(model_.err, "");
    // The new request fails here (no service); its error is this generation's.
    const tui::Msg failed = RunCmd(start);
    const auto* e = As<errMsg>(failed);
    ASSERT_NE(e, nullptr);
    // The failed request reports the generation made by the restart, so Update would show this
    // error and not drop it.
    EXPECT_EQ(e->origin, model_.origin.tag);
    EXPECT_TRUE(HasPrefix(e->Error(), "network: ")) << e->Error();
  }
  for (const char* key : {"q", "ctrl+c"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(As<tui::QuitMsg>(RunCmd(model_.Update(tui::KeyMsg{key}))), nullptr);
  }
  EXPECT_FALSE(model_.Update(tui::KeyMsg{"x"}));
}

// The spinner turns while it is drawn; on the error banner, where it is not,
// its ticks stop (nothing moves, nothing is drawn again) until a restart.
TEST_F(LoginModelTest, SpinnerTurnsOnlyWhileDrawn) {
  // Runs the timer's function now, without waiting for its delay. A command that is no timer gives
  // an empty message.
  auto fire = [&](const tui::Cmd& c) -> tui::Msg {
    const auto* tick = c.target<tui::TickCmd>();
    return tick != nullptr ? tick->fn(now_) : tui::Msg();
  };
  const tui::Cmd first = model_.turnSpinner();
  ASSERT_NE(first.target<tui::TickCmd>(), nullptr);
  // A second chain of ticks would turn the spinner faster, so no command comes back while one is
  // pending.
  EXPECT_FALSE(model_.turnSpinner()) << "one tick on its way at a time";
  model_.Update(loginStartedMsg{code(2), 5});
  const tui::Cmd next = model_.Update(fire(first));
  ASSERT_NE(next.target<tui::TickCmd>(), nullptr) << "turning while the approval is awaited";

  model_.Update(errMsg{Error("access_denied"), model_.origin.tag});
  // The tick that was on its way is taken but arms no successor, and the spinner counts as
  // stopped. That is what lets the restart begin a new chain.
  EXPECT_FALSE(model_.Update(fire(next)));
  EXPECT_FALSE(model_.spinner.Turning());

  const tui::Cmd restart = model_.Update(tui::KeyMsg{"r"});
  const auto* batch = restart.target<tui::BatchCmd>();
  ASSERT_NE(batch, nullptr);
  // The restart sends the request and the tick together in one batch. Exactly one tick must be in
  // it, or the spinner would stand still or run twice.
  EXPECT_EQ(std::count_if(batch->cmds.begin(), batch->cmds.end(),
                          [](const tui::Cmd& c) { return c.target<tui::TickCmd>() != nullptr; }),
            1)
      << "turning again";
}

TEST_F(LoginModelTest, ClickOnRestartKeepsTheOldCodeShown) {
  model_.Update(loginStartedMsg{code(2), 5});
  model_.err = "device code expired \u2014 press r to restart";
  // Drawn for its side effect: this records where the restart button is.
  view();
  const auto zone = tui::zone::Get("login-restart");
  ASSERT_TRUE(zone.has_value());
  tui::MouseMsg press{zone->x0 + 1, zone->y0, tui::MouseButton::Left, tui::MouseAction::Press};
  EXPECT_FALSE(model_.Update(press)) << "a press is not a click";
  tui::MouseMsg outside{0, 0, tui::MouseButton::Left, tui::MouseAction::Release};
  EXPECT_FALSE(model_.Update(outside));
  const uint64_t old = model_.origin.gen;
  tui::MouseMsg click = press;
  // The release is what counts as the click, at the same place as the press.
  click.action = tui::MouseAction::Release;
  EXPECT_TRUE(model_.Update(click));
  EXPECT_NE(model_.origin.gen, old);
  // Unlike the r key, a click leaves started set, so the old code stays on the screen until the
  // new one arrives.
  EXPECT_TRUE(model_.started);
  EXPECT_EQ(model_.err, "");
}

TEST_F(LoginModelTest, ViewShowsRequestThenCodeAndCountdown) {
  EXPECT_NE(view().find("requesting device code\u2026"), std::string::npos);
  EXPECT_EQ(view().find("enter this code"), std::string::npos);

  model_.Update(loginStartedMsg{code(2, "http://svc.example/device?user_code=ABCD-EFGH"), 5});
  // 900 s less 0.6 s is 899.4 s, which rounds to 899 and shows as 14m59s.
  now_ += milliseconds(600);
  const std::string v = view();
  for (const char* text :
       {"Device login", "Approve this device in your browser. Your password never enters",
        "enter this code", "ABCD-EFGH", "open", "http://svc.example/device?user_code=ABCD-EFGH",
        "waiting for approval \u00b7 expires in 14m59s", "[ restart login ]",
        "r restart  q quit"}) {
    EXPECT_NE(v.find(text), std::string::npos) << text << "\n" << v;
  }
  EXPECT_EQ(tui::Height(v), 40) << "placed in the whole terminal";
}

// At 80 columns the block logo still fits at 34 rows, and at 30 the single line takes its place.
// The full block character marks the large form.
TEST_F(LoginModelTest, AShortTerminalGetsTheOneLineLogo) {
  model_.Update(loginStartedMsg{code(2), 5});
  struct Case {
    int height;
    bool block_letters;
  };
  for (const Case& c : {Case{40, true}, Case{34, true}, Case{30, false}, Case{26, false}}) {
    SCOPED_TRACE(c.height);
    model_.SetSize(80, c.height);
    const std::string v = view();
    EXPECT_EQ(v.find("\u2588") != std::string::npos, c.block_letters);
    EXPECT_EQ(v.find("ZELVO  pgp tui") != std::string::npos, !c.block_letters);
    if (!c.block_letters) {
      // The bottom rows are no longer pushed off the screen.
      EXPECT_EQ(tui::Height(v), c.height) << v;
      EXPECT_NE(v.find("r restart  q quit"), std::string::npos);
    }
  }
}

TEST_F(LoginModelTest, LongAddressIsCutToTheCard) {
  // The prefix has 19 characters, so the address is 119 long and has to be cut.
  const std::string url = "http://svc.example/" + std::string(100, 'x');
  model_.Update(loginStartedMsg{code(2, url), 5});
  // The card is 72 wide with 3 columns of padding a side: 66 columns inside.
  const std::string shown = url.substr(0, 65) + "\u2026";
  const std::string v = view();
  // 65 characters and the ellipsis fill the 66 columns, so just the 3 columns of padding stand
  // between the text and the border.
  EXPECT_NE(v.find(shown + "   \u2551"), std::string::npos) << v;
  EXPECT_EQ(v.find(url.substr(0, 66)), std::string::npos);

  // An address that fits is shown whole.
  const std::string fits = "http://svc.example/" + std::string(47, 'y');
  // 19 + 47 = 66 characters, the longest address that needs no ellipsis.
  model_.Update(loginStartedMsg{code(2, fits), 5});
  EXPECT_NE(view().find(fits + "   \u2551"), std::string::npos);
}

TEST_F(LoginModelTest, ErrorBannerIsAsWideAsTheCard) {
  model_.SetSize(120, 50);
  model_.err = "network: connection refused";
  const std::string v = view();
  size_t banner_width = 0, card_width = 0;
  for (size_t start = 0; start < v.size();) {
    const size_t nl = v.find('\n', start);
    const std::string line = v.substr(start, nl == std::string::npos ? nl : nl - start);
    const std::string trimmed(TrimSpace(line));
    // Measured in columns and not in bytes, because a box character takes several bytes in UTF-8.
    // The double corner starts the card and the single one the banner.
    if (HasPrefix(trimmed, "\u2554")) card_width = static_cast<size_t>(tui::Width(trimmed));
    if (HasPrefix(trimmed, "\u250c")) banner_width = static_cast<size_t>(tui::Width(trimmed));
    // Has to leave the loop here: npos + 1 wraps to 0 and the scan would begin again at the top.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // Width 72 inside the border.
  EXPECT_EQ(card_width, 74u);
  EXPECT_EQ(banner_width, 74u);
  EXPECT_NE(v.find("network: connection refused"), std::string::npos);
}

// The screen fits whole from 80 × 24 up and degrades legibly down to 40 × 12:
// nothing wraps inside the card, the restart button and the help line stay,
// and the logo keeps its form and place when the code arrives.
TEST_F(LoginModelTest, FitsTheTerminalWithACodeAndWithAnError) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{80, 24}, {50, 40}, {40, 40}, {40, 12}, {120, 50}, {60, 20}};
  const std::string address = "http://svc.example/device?user_code=ABCD-EFGH";
  // Copies each line into a string, because the views point into the drawn text, which is a
  // temporary at the calls below.
  auto rows = [](const std::string& v) {
    std::vector<std::string> out;
    for (std::string_view line : tui::ansi::SplitLines(v)) out.emplace_back(line);
    return out;
  };
  // The row of the logo, or -1 when none is drawn.
  auto logoRow = [](const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("ZELVO") != std::string::npos ||
          lines[i].find("\u2588") != std::string::npos) {
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    // A new model for each size, so the run starts again from the requesting state. It comes with
    // its own origin, which is why generation 5 is set again; otherwise the messages below could
    // be dropped.
    model_ = newLoginModel(
        session_, [this] { return now_; }, c.width, c.height);
    model_.origin = Origin{5, "login#5"};
    const std::vector<std::string> requesting = rows(view());
    model_.Update(loginStartedMsg{code(2, address), 5});
    now_ += milliseconds(600);
    const std::vector<std::string> waiting = rows(view());
    model_.Update(errMsg{Error("network: connection refused"), model_.origin.tag});
    const std::vector<std::string> failed = rows(view());
    now_ -= milliseconds(600);

    EXPECT_EQ(logoRow(waiting), logoRow(requesting)) << "the logo stays where it was";
    // At a small size there may be no logo at all. Both rows are then -1, which the check above
    // accepts but which can't be used as an index.
    if (logoRow(waiting) >= 0) {
      EXPECT_EQ(waiting[static_cast<size_t>(logoRow(waiting))],
                requesting[static_cast<size_t>(logoRow(requesting))]);
    }
    for (const auto& [state, lines] :
         {std::pair{"requesting", requesting}, {"waiting", waiting}, {"failed", failed}}) {
      SCOPED_TRACE(state);
      ASSERT_EQ(static_cast<int>(lines.size()), c.height);
      std::string all;
      int card_top = -1, card_bottom = -1;
      for (size_t i = 0; i < lines.size(); ++i) {
        // Every line is padded to the full width, so a longer or shorter one means that something
        // wrapped or was misplaced.
        EXPECT_EQ(tui::Width(lines[i]), c.width) << lines[i];
        all += lines[i] + "\n";
        if (lines[i].find("\u2554") != std::string::npos) card_top = static_cast<int>(i);
        if (lines[i].find("\u255a") != std::string::npos) card_bottom = static_cast<int>(i);
      }
      // The card is whole, and every row inside it is a row of the card.
      ASSERT_GE(card_top, 0) << all;
      ASSERT_GT(card_bottom, card_top) << all;
      const std::string edge(TrimSpace(lines[static_cast<size_t>(card_top)]));
      // A text that wrapped inside the card would leave a row without a border at one end or with
      // another width than the top edge.
      for (int i = card_top + 1; i < card_bottom; ++i) {
        const std::string row(TrimSpace(lines[static_cast<size_t>(i)]));
        EXPECT_TRUE(HasPrefix(row, "\u2551") && HasSuffix(row, "\u2551")) << row;
        EXPECT_EQ(tui::Width(row), tui::Width(edge)) << row;
      }
      for (const char* text : {"Device login", "[ restart login ]", "r restart  q quit"}) {
        EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
      }
      // The name is a const char*, so it is made a string to compare the text and not the
      // pointers. The address is 45 columns and can't fit the 36-column card of a 40-column
      // terminal, so just its start is looked for.
      if (std::string(state) != "requesting") {
        EXPECT_NE(all.find("ABCD-EFGH"), std::string::npos) << all;
        EXPECT_NE(all.find("http://svc.example/device?"), std::string::npos) << all;
      }
      if (std::string(state) == "waiting") {
        EXPECT_NE(all.find("expires in 14m59s"), std::string::npos) << all;
      }
      if (std::string(state) == "failed") {
        EXPECT_NE(all.find("network: connection refused"), std::string::npos) << all;
      }
    }
  }
}

// The poll answers of a real service, in both forms it may give the
// device-flow states, reach the screen as the right messages.
TEST(LoginServiceTest, PollAnswersOfTheService) {
  for (int flow : {400, 200}) {
    SCOPED_TRACE(flow);
    TempConfigHome home;
    standin::testing::Standin standin([flow](standin::ServiceConfig& c) {
      // Approval is left to the test, which needs to see the pending answer first.
      c.auto_approve = false;
      c.flow_status = flow;
    });
    Session session(FileSourceConfig(standin.url()), std::nullopt);
    // This limit is in real time and bounds the calls. The waits between polls are made by
    // advancing the service's clock, so the test does not sleep.
    const Context ctx = Context::Background().WithTimeout(seconds(15));
    auto code = session.Client().StartDeviceCode(ctx, kDeviceName);
    ASSERT_TRUE(code.ok()) << code.error().Message();
    ASSERT_EQ(code->Interval, 2);

    // Too early: the service asks for five seconds more.
    const tui::Msg slow_msg =
        pollResultMsg(session.Client().PollDevice(ctx, code->DeviceCode), 2, Origin{1, "login#1"});
    auto* slow = As<loginPendingMsg>(slow_msg);
    ASSERT_NE(slow, nullptr);
    // Polling at once, before the 2 seconds are over, is answered with slow_down: 2 + 5 = 7.
    EXPECT_EQ(slow->interval, 7);

    // Waits out the raised interval. The answer is then plainly pending, and the 7 passed in is
    // kept.
    standin.Advance(seconds(7));
    const tui::Msg pending_msg =
        pollResultMsg(session.Client().PollDevice(ctx, code->DeviceCode), 7, Origin{1, "login#1"});
    auto* pending = As<loginPendingMsg>(pending_msg);
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->interval, 7);

    ASSERT_TRUE(standin.service().Decide(code->UserCode, "", true).ok());
    // The interval applies after the approval too, so the clock moves another 7 seconds before the
    // poll that fetches the tokens.
    standin.Advance(seconds(7));
    const tui::Msg approved_msg =
        pollResultMsg(session.Client().PollDevice(ctx, code->DeviceCode), 7, Origin{1, "login#1"});
    auto* approved = As<loginApprovedMsg>(approved_msg);
    ASSERT_NE(approved, nullptr);
    EXPECT_FALSE(approved->tokens.AccessToken.empty());
    EXPECT_FALSE(approved->tokens.RefreshToken.empty());

    standin.Advance(seconds(601));
    auto code2 = session.Client().StartDeviceCode(ctx, kDeviceName);
    ASSERT_TRUE(code2.ok());
    // Takes the second code past its lifetime without a decision, so the poll reports it as
    // expired and the message has the same text that the screen shows when its own clock runs out.
    standin.Advance(seconds(601));
    const tui::Msg expired_msg =
        pollResultMsg(session.Client().PollDevice(ctx, code2->DeviceCode), 2, Origin{1, "login#1"});
    auto* expired = As<errMsg>(expired_msg);
    ASSERT_NE(expired, nullptr);
    EXPECT_EQ(expired->Error(), "device code expired \u2014 press r to restart");
  }
}

}  // namespace
}  // namespace zelvo::ui
