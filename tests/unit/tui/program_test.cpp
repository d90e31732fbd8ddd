// The program loop on pipes instead of a terminal: message order, commands on
// their own threads, batches, quit, input, mouse modes, frames and releasing
// the terminal.
#include "tui/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/headless_terminal.h"
#include "tui/terminal.h"

namespace zelvo::tui {
namespace {

using namespace std::chrono_literals;

std::string Describe(const Msg& msg) {
  if (const auto* k = std::any_cast<KeyMsg>(&msg)) return "key:" + k->key;
  if (const auto* s = std::any_cast<WindowSizeMsg>(&msg)) {
    return "size:" + std::to_string(s->width) + "x" + std::to_string(s->height);
  }
  if (const auto* s = std::any_cast<std::string>(&msg)) return *s;
  if (const auto* f = std::any_cast<FocusMsg>(&msg)) return f->focused ? "focus:in" : "focus:out";
  if (const auto* f = std::any_cast<CommandFailedMsg>(&msg)) {
    return "failed: " + f->command + ": " + f->what;
  }
  return "other";
}

Cmd Say(std::string text) {
  return [text] { return Msg(text); };
}

// A model whose Update is given by the test; it logs every message. The test
// may wait, while the program runs, until a message has been handled or the
// view has been built a number of times.
class ScriptModel : public Model {
 public:
  std::function<Cmd()> init = [] { return Cmd(); };
  std::function<Cmd(const Msg&)> update = [](const Msg&) { return Cmd(); };
  std::function<std::string()> view = [] { return std::string("ready"); };
  std::vector<std::string> log;  // written on the interface thread, under mu
  std::atomic<int> views{0};

  Cmd Init() override {
    Log("init");
    return init();
  }
  Cmd Update(const Msg& msg) override {
    Log(Describe(msg));
    return update(msg);
  }
  std::string View() const override {
    {
      std::lock_guard lock(mu_);
      ++const_cast<std::atomic<int>&>(views);
    }
    cv_.notify_all();
    return view();
  }

  // Whether Update has seen `what` (within five seconds).
  bool WaitSeen(const std::string& what) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s,
                        [&] { return std::find(log.begin(), log.end(), what) != log.end(); });
  }
  // Whether View has been called `n` times (within five seconds).
  bool WaitViews(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return views >= n; });
  }
  // A copy of the log, from any thread.
  std::vector<std::string> Log() {
    std::lock_guard lock(mu_);
    return log;
  }

 private:
  void Log(std::string entry) {
    {
      std::lock_guard lock(mu_);
      log.push_back(std::move(entry));
    }
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
};

// A clock for the loop that moves only when the test moves it.
class ManualClock {
 public:
  LoopClock Get() {
    return LoopClock{
        .now = [this] { return std::chrono::steady_clock::time_point(Elapsed()); },
        .wall = [this] { return std::chrono::system_clock::time_point(Elapsed()); },
    };
  }
  void Advance(std::chrono::nanoseconds d) { ns_ += d.count(); }

 private:
  std::chrono::nanoseconds Elapsed() const {
    return std::chrono::nanoseconds(ns_.load()) + std::chrono::hours(1);
  }
  std::atomic<int64_t> ns_{0};
};

// A clock for the loop that is a whole second later at every reading: a
// frame is due whenever the view changed, so what is drawn no longer depends
// on how fast the test runs.
LoopClock RacingClock() {
  auto ticks = std::make_shared<std::atomic<int64_t>>(0);
  return LoopClock{
      .now =
          [ticks] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++*ticks)); },
  };
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto in = MakePipe(O_NONBLOCK);
    auto out = MakePipe();
    ASSERT_TRUE(in.ok() && out.ok());
    in_read_ = std::move(in->read);
    in_write_ = std::move(in->write);
    out_read_ = std::move(out->read);
    out_write_ = std::move(out->write);
    ::fcntl(in_read_.get(), F_SETFL, 0);  // the program reads it as it would a terminal
    collector_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(out_read_.get(), buf, sizeof buf)) > 0) {
        std::lock_guard lock(mu_);
        output_.append(buf, static_cast<size_t>(n));
        cv_.notify_all();
      }
    });
  }

  // A test that stopped at a failed ASSERT may leave its program running:
  // it is ended here, so the next test does not start beside it (or wait for
  // it forever).
  void TearDown() override {
    if (program_ && runner_.joinable()) program_->Quit();
    (void)Finish();
  }

  // Starts the program on the pipes; the model stays reachable as model_.
  void Start() {
    auto model = std::make_unique<ScriptModel>();
    model_ = model.get();
    setup_(*model_);
    ProgramOptions opts{.alt_screen = true,
                        .mouse_cell_motion = true,
                        .focus_reporting = focus_reporting_,
                        .desktop = desktop_,
                        .input_fd = in_read_.get(),
                        .output_fd = out_write_.get(),
                        .headless = true,
                        .size = {40, 10},
                        .early_input = early_input_,
                        .handle_signals = false,
                        .clock = clock_,
                        .command_grace = grace_};
    program_ = std::make_unique<Program>(std::move(model), opts);
    runner_ = std::thread([this] { status_ = program_->Run(); });
  }

  // Waits for Run to return and for everything it wrote to be collected.
  Status Finish() {
    if (runner_.joinable()) runner_.join();
    out_write_ = Fd();
    if (collector_.joinable()) collector_.join();
    return status_;
  }

  bool WaitForOutput(std::string_view text, std::chrono::milliseconds deadline = 5s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, deadline, [&] { return output_.find(text) != std::string::npos; });
  }

  std::string Output() {
    std::lock_guard lock(mu_);
    return output_;
  }

  void Type(std::string_view bytes) { ASSERT_EQ(WriteAll(in_write_.get(), bytes), 0); }

  std::function<void(ScriptModel&)> setup_ = [](ScriptModel&) {};
  std::string early_input_;
  bool focus_reporting_ = false;
  DesktopProtocol desktop_;
  LoopClock clock_;
  std::chrono::milliseconds grace_{250};
  ScriptModel* model_ = nullptr;
  std::unique_ptr<Program> program_;
  Fd in_read_, in_write_, out_read_, out_write_;
  std::thread runner_, collector_;
  Status status_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string output_;
};

TEST_F(ProgramTest, DeliversCommandResultsInOrderAndQuits) {
  setup_ = [](ScriptModel& m) {
    // "late" is still on its way when the program quits: it is never delivered
    // and Run does not wait for it.
    m.init = [] {
      return Batch(Say("a"), Cmd(), Say("b"),
                   Tick(500ms, [](auto) { return Msg(std::string("late")); }));
    };
    m.update = [&m](const Msg& msg) -> Cmd {
      const std::string d = Describe(msg);
      if (d == "a") return Say("c");
      const bool all = std::count(m.log.begin(), m.log.end(), "b") == 1 &&
                       std::count(m.log.begin(), m.log.end(), "c") == 1;
      if (all) return Quit();
      return Cmd();
    };
  };
  Start();
  ASSERT_TRUE(Finish().ok());
  const auto& log = model_->log;
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "init");
  EXPECT_EQ(log[1], "size:40x10");
  auto at = [&](const char* s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  EXPECT_LT(at("a"), at("c"));
  EXPECT_LT(at("b"), 5);
  EXPECT_EQ(std::count(log.begin(), log.end(), "late"), 0);
}

// Each key asks for one alert: "d" a desktop notification, "b" the bell, "o"
// none. What is written follows the focus the terminal last reported, and
// the reports still reach the model.
TEST_F(ProgramTest, NotifiesByTheFocusTheTerminalReports) {
  focus_reporting_ = true;
  desktop_ = {.osc777 = true, .osc9 = false};
  setup_ = [](ScriptModel& m) {
    m.update = [](const Msg& msg) -> Cmd {
      const auto* k = std::any_cast<KeyMsg>(&msg);
      if (k == nullptr) return Cmd();
      if (k->key == "q") return Quit();
      const AlertStyle style = k->key == "b"   ? AlertStyle::kBell
                               : k->key == "o" ? AlertStyle::kOff
                                               : AlertStyle::kDesktop;
      return Batch(WriteToTerminal("<" + k->key + ">"), Notify(style, "zelvo", "1 new message"));
    };
  };
  Start();
  ASSERT_TRUE(model_->WaitViews(1));
  ASSERT_TRUE(WaitForOutput("ready"));
  Type("d");  // nothing reported yet: sent
  Type(
      "\x1b[I"
      "db");  // focused: held back; the bell rings
  Type(
      "\x1b[O"
      "dob");  // not focused: sent; off is off
  Type("q");
  ASSERT_TRUE(Finish().ok());
  const std::string out = Output();
  const std::string note = "\x1b]777;notify;zelvo;1 new message\x1b\\";
  const size_t first = out.find("<d>");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.substr(first, out.rfind("<b>\a") + 4 - first),
            "<d>" + note + "<d><b>\a<d>" + note + "<o><b>\a");
  EXPECT_LT(out.find(kFocusReportOn), first);
  EXPECT_GT(out.rfind(kFocusReportOff), out.rfind("<b>"));
  const auto log = model_->Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "focus:in"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "focus:out"), 1);
}

TEST_F(ProgramTest, CommandsThatBlockDoNotStarveEachOther) {
  // Every command waits until all of them have started: only possible when
  // each has a thread of its own.
  static constexpr int kCommands = 12;
  auto started = std::make_shared<std::atomic<int>>(0);
  auto mu = std::make_shared<std::mutex>();
  auto cv = std::make_shared<std::condition_variable>();
  setup_ = [=](ScriptModel& m) {
    m.init = [=] {
      std::vector<Cmd> cmds;
      for (int i = 0; i < kCommands; ++i) {
        cmds.push_back([=] {
          std::unique_lock lock(*mu);
          ++*started;
          cv->notify_all();
          const bool all = cv->wait_for(lock, 10s, [&] { return *started == kCommands; });
          return Msg(std::string(all ? "joined" : "starved"));
        });
      }
      return Batch(std::move(cmds));
    };
    m.update = [&m](const Msg&) -> Cmd {
      if (std::count(m.log.begin(), m.log.end(), "joined") +
              std::count(m.log.begin(), m.log.end(), "starved") ==
          kCommands) {
        return Quit();
      }
      return Cmd();
    };
  };
  Start();
  ASSERT_TRUE(Finish().ok());
  EXPECT_EQ(std::count(model_->log.begin(), model_->log.end(), "joined"), kCommands);
}

TEST_F(ProgramTest, ReadsKeysDrawsAndRestores) {
  clock_ = RacingClock();
  setup_ = [](ScriptModel& m) {
    m.view = [&m] { return "last: " + m.log.back(); };
    m.update = [](const Msg& msg) -> Cmd {
      const std::string d = Describe(msg);
      if (d == "key:m") return DisableMouse();
      if (d == "key:M") return EnableMouseCellMotion();
      if (d == "key:w") return WriteToTerminal("\x1b]52;c;aGk=\x07");
      if (d == "key:q") return Quit();
      return Cmd();
    };
  };
  Start();
  ASSERT_TRUE(WaitForOutput("last: size:40x10"));
  Type("x\x1b[A");
  ASSERT_TRUE(WaitForOutput("last: key:up"));
  Type("\x1b");  // a lone ESC is a key once the wait runs out
  ASSERT_TRUE(WaitForOutput("last: key:esc"));
  Type("m");
  ASSERT_TRUE(WaitForOutput("last: key:m"));
  Type("M");
  ASSERT_TRUE(WaitForOutput("last: key:M"));
  Type("w");
  ASSERT_TRUE(WaitForOutput("\x1b]52;c;aGk=\x07"));  // sent as it is, outside any frame
  ASSERT_TRUE(WaitForOutput("last: key:w"));
  Type("q");
  ASSERT_TRUE(Finish().ok());
  EXPECT_EQ(model_->log, (std::vector<std::string>{"init", "size:40x10", "key:x", "key:up",
                                                   "key:esc", "key:m", "key:M", "key:w", "key:q"}));

  const std::string out = Output();
  // Set up, mouse off and on again, then everything undone in the end.
  const size_t alt_on = out.find(kAltScreenOn), mouse_off = out.find(kMouseOff),
               mouse_on = out.find(kMouseOn, mouse_off), alt_off = out.rfind(kAltScreenOff);
  ASSERT_NE(alt_on, std::string::npos);
  EXPECT_NE(out.find(kPasteOn), std::string::npos);
  EXPECT_NE(out.find(kCursorHide), std::string::npos);
  ASSERT_NE(mouse_off, std::string::npos);
  ASSERT_NE(mouse_on, std::string::npos);
  ASSERT_NE(alt_off, std::string::npos);
  EXPECT_LT(mouse_on, alt_off);
  const std::string tail = out.substr(alt_off - 40);
  EXPECT_NE(tail.find(std::string(kMouseOff) + std::string(kPasteOff) + std::string(kCursorShow) +
                      std::string(kAltScreenOff)),
            std::string::npos);

  testutil::HeadlessTerminal term(40, 10);
  term.Write(out.substr(0, alt_off));
  EXPECT_EQ(term.Text(), "last: key:w");  // nothing is drawn after quit
}

// Keys read before the loop started come first, after the size, and a key
// cut off at their end is completed by what is read later.
TEST_F(ProgramTest, EarlyInputComesFirst) {
  early_input_ = "x\x1b[";
  setup_ = [](ScriptModel& m) {
    m.update = [](const Msg& msg) { return Describe(msg) == "key:up" ? Quit() : Cmd(); };
  };
  Start();
  ASSERT_TRUE(model_->WaitSeen("key:x"));
  Type("A");
  ASSERT_TRUE(Finish().ok());
  EXPECT_EQ(model_->Log(), (std::vector<std::string>{"init", "size:40x10", "key:x", "key:up"}));
}

TEST_F(ProgramTest, DrawsOnlyChangesAtMostSixtyTimesASecond) {
  ManualClock clock;
  clock_ = clock.Get();
  constexpr auto kFrame = std::chrono::nanoseconds(1'000'000'000 / 60);
  setup_ = [](ScriptModel& m) {
    m.view = [&m] {
      return std::string(std::count(m.log.begin(), m.log.end(), "bump") >= 500 ? "done" : "busy");
    };
  };
  Start();
  ASSERT_TRUE(WaitForOutput("busy"));
  ASSERT_TRUE(model_->WaitViews(1));

  // Messages that leave the view as it is: it is built again when the next
  // frame is due, and nothing is written.
  for (int i = 0; i < 100; ++i) program_->Send(std::string("same"));
  program_->Send(std::string("probe 1"));
  ASSERT_TRUE(model_->WaitSeen("probe 1"));
  EXPECT_EQ(model_->views, 1) << "no frame before its time";
  clock.Advance(kFrame);
  program_->Send(std::string("probe 2"));
  ASSERT_TRUE(model_->WaitViews(2));

  // 500 changes within one frame's time: not one frame until it has passed,
  // then exactly one.
  for (int i = 0; i < 500; ++i) program_->Send(std::string("bump"));
  program_->Send(std::string("probe 3"));
  ASSERT_TRUE(model_->WaitSeen("probe 3"));
  EXPECT_EQ(model_->views, 2);
  clock.Advance(kFrame);
  program_->Send(std::string("probe 4"));
  ASSERT_TRUE(WaitForOutput("done"));
  EXPECT_EQ(model_->views, 3);
  program_->Quit();
  ASSERT_TRUE(Finish().ok());

  // Two frames were written: the first and the one with the change.
  const std::string out = Output();
  size_t frames = 0;
  for (size_t at = out.find("\x1b[?2026h"); at != std::string::npos;
       at = out.find("\x1b[?2026h", at + 1)) {
    ++frames;
  }
  EXPECT_EQ(frames, 2u) << ::testing::PrintToString(out);
}

// Timers wait in the loop and fire by its clock, earliest first and, at equal
// deadlines, in the order they were set; a tick reports the time it fired.
TEST_F(ProgramTest, TimersFireByTheLoopsClock) {
  ManualClock clock;
  clock_ = clock.Get();
  auto fired_at = std::make_shared<std::vector<std::chrono::system_clock::time_point>>();
  setup_ = [fired_at](ScriptModel& m) {
    auto tick = [fired_at](std::chrono::milliseconds d, std::string name) {
      return Tick(d, [fired_at, name](std::chrono::system_clock::time_point t) {
        fired_at->push_back(t);
        return Msg(name);
      });
    };
    m.init = [tick] { return Batch(tick(10ms, "t:a"), tick(30ms, "t:c"), tick(10ms, "t:b")); };
    m.update = [tick](const Msg& msg) -> Cmd {
      // A tick that renews itself with no delay fires once per round.
      if (Describe(msg) == "t:c") return tick(0ms, "t:again");
      return Cmd();
    };
  };
  Start();
  // Once a message sent after `name` has been handled, the round that
  // handled `name` has fired whatever was due by then.
  auto sync = [&](const std::string& name) {
    for (const std::string& probe : {name, name + "'"}) {
      program_->Send(probe);
      ASSERT_TRUE(model_->WaitSeen(probe));
    }
  };
  ASSERT_TRUE(model_->WaitSeen("size:40x10"));
  sync("at 0");
  clock.Advance(9ms);
  sync("at 9");
  clock.Advance(1ms);
  sync("at 10");
  clock.Advance(20ms);
  sync("at 30");
  ASSERT_TRUE(model_->WaitSeen("t:again"));
  program_->Quit();
  ASSERT_TRUE(Finish().ok());

  const std::vector<std::string> log = model_->Log();
  auto at = [&](const char* s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
  std::vector<std::string> fired;
  std::copy_if(log.begin(), log.end(), std::back_inserter(fired),
               [](const std::string& e) { return e.rfind("t:", 0) == 0; });
  EXPECT_EQ(fired, (std::vector<std::string>{"t:a", "t:b", "t:c", "t:again"}));
  EXPECT_GT(at("t:a"), at("at 9'")) << "nothing fires early";
  EXPECT_LT(at("t:b"), at("at 10'"));
  EXPECT_GT(at("t:c"), at("at 10'"));
  EXPECT_LT(at("t:again"), static_cast<std::ptrdiff_t>(log.size()));
  ASSERT_EQ(fired_at->size(), 4u);
  const auto start = std::chrono::system_clock::time_point(std::chrono::hours(1));
  EXPECT_EQ((*fired_at)[0], start + 10ms);
  EXPECT_EQ((*fired_at)[1], start + 10ms);
  EXPECT_EQ((*fired_at)[2], start + 30ms);
}

// Run waits for running commands within the grace period and joins them;
// one that outlives it is left behind and counted.
class ProgramGraceTest : public ProgramTest {
 protected:
  void Check(bool outlives) {
    grace_ = outlives ? 0ms : 10s;
    struct Gate {
      std::mutex mu;
      std::condition_variable cv;
      bool open = false;
      bool ended = false;
    };
    auto gate = std::make_shared<Gate>();
    setup_ = [gate, outlives](ScriptModel& m) {
      m.init = [gate] {
        return Batch(
            [gate] {
              std::unique_lock lock(gate->mu);
              gate->cv.wait_for(lock, 10s, [&] { return gate->open; });
              gate->ended = true;
              gate->cv.notify_all();
              return Msg(std::string("ended"));
            },
            [] { return Msg(std::string("go")); });
      };
      m.update = [gate, outlives](const Msg& msg) -> Cmd {
        if (Describe(msg) != "go") return Cmd();
        if (!outlives) {
          std::lock_guard lock(gate->mu);
          gate->open = true;
          gate->cv.notify_all();
        }
        return Quit();
      };
    };
    Start();
    ASSERT_TRUE(Finish().ok());
    std::unique_lock lock(gate->mu);
    if (outlives) {
      EXPECT_FALSE(gate->ended);
      EXPECT_EQ(program_->AbandonedCommands(), 1);
      // Let it end, so that it does not outlive the test.
      gate->open = true;
      gate->cv.notify_all();
      gate->cv.wait(lock, [&] { return gate->ended; });
    } else {
      EXPECT_TRUE(gate->ended) << "joined before Run returned";
      EXPECT_EQ(program_->AbandonedCommands(), 0);
    }
    EXPECT_EQ(std::count(model_->log.begin(), model_->log.end(), "ended"), 0)
        << "nothing is delivered once the loop has ended";
  }
};

TEST_F(ProgramGraceTest, JoinsACommandThatEndsWithinTheGrace) { Check(false); }

TEST_F(ProgramGraceTest, CountsACommandThatOutlivesTheGrace) { Check(true); }

// A command that throws reaches the model as a failure under the nearest
// name around it; the commands beside it in a batch carry on.
TEST_F(ProgramTest, CommandFailuresReachTheModel) {
  auto fails = [](const char* what) -> Cmd {
    return [what]() -> Msg { throw std::runtime_error(what); };
  };
  setup_ = [fails](ScriptModel& m) {
    m.init = [fails] {
      return Batch(
          Named("load threads", fails("disk full")), Say("fine"), []() -> Msg { throw 42; },
          Named("sync", Batch(fails("timeout"), Named("upload", fails("refused")))),
          WithTerminalReleased(Named("editor", fails("no editor"))));
    };
    m.update = [&m](const Msg&) -> Cmd {
      const auto ended = std::count_if(m.log.begin(), m.log.end(), [](const std::string& e) {
        return e == "fine" || e.rfind("failed: ", 0) == 0;
      });
      return ended == 6 ? Quit() : Cmd();
    };
  };
  Start();
  ASSERT_TRUE(Finish().ok());
  std::vector<std::string> seen(model_->log.begin() + 2, model_->log.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "failed: a background task: unknown exception",
                      "failed: editor: no editor",
                      "failed: load threads: disk full",
                      "failed: sync: timeout",
                      "failed: upload: refused",
                      "fine",
                  }));
}

// An exception escaping the model ends Run with an error, and the terminal
// is given back first, as on a normal quit.
class ProgramModelThrowsTest : public ProgramTest {
 protected:
  void Check(std::function<void(ScriptModel&)> setup, const std::string& want) {
    setup_ = std::move(setup);
    Start();
    const Status st = Finish();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message(), want);
    const std::string out = Output();
    const std::string restore = "\x1b[0m" + std::string(kMouseOff) + std::string(kPasteOff) +
                                std::string(kCursorShow) + std::string(kAltScreenOff);
    ASSERT_GE(out.size(), restore.size());
    EXPECT_EQ(out.substr(out.size() - restore.size()), restore) << ::testing::PrintToString(out);
    testutil::HeadlessTerminal term(40, 10);
    term.Write(out);
    EXPECT_FALSE(term.AltScreen());
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.MouseMode(), 0);
  }
};

TEST_F(ProgramModelThrowsTest, InInit) {
  Check([](ScriptModel& m) { m.init = []() -> Cmd { throw std::runtime_error("no config"); }; },
        "internal error: no config");
}

TEST_F(ProgramModelThrowsTest, InUpdate) {
  Check(
      [](ScriptModel& m) {
        m.init = [] { return Say("boom"); };
        m.update = [](const Msg& msg) -> Cmd {
          if (Describe(msg) == "boom") throw std::logic_error("no screen for boom");
          return Cmd();
        };
      },
      "internal error: no screen for boom");
}

TEST_F(ProgramModelThrowsTest, InView) {
  Check([](ScriptModel& m) { m.view = []() -> std::string { throw 7; }; },
        "internal error: unknown exception");
}

TEST_F(ProgramTest, ReleasesTheTerminalToACommand) {
  auto seen = std::make_shared<std::string>();
  setup_ = [this, seen](ScriptModel& m) {
    m.view = [&m] { return "last: " + m.log.back(); };
    m.update = [this, seen](const Msg& msg) -> Cmd {
      const std::string d = Describe(msg);
      if (d == "key:r") {
        return WithTerminalReleased([this, seen] {
          // What is typed now is the child's: the program must not read it.
          // The reader has stopped before the release returned: the bytes
          // are still in the pipe for this read.
          EXPECT_EQ(WriteAll(in_write_.get(), "typed"), 0);
          char buf[16];
          ::fcntl(in_read_.get(), F_SETFL, O_NONBLOCK);
          const ssize_t n = ::read(in_read_.get(), buf, sizeof buf);
          ::fcntl(in_read_.get(), F_SETFL, 0);
          *seen = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
          return Msg(std::string("child done"));
        });
      }
      if (d == "key:q") return Quit();
      return Cmd();
    };
  };
  Start();
  ASSERT_TRUE(WaitForOutput("last: size:40x10"));
  Type("r");
  ASSERT_TRUE(WaitForOutput("last: child done"));
  Type("q");
  ASSERT_TRUE(Finish().ok());
  EXPECT_EQ(*seen, "typed");
  EXPECT_EQ(std::count(model_->log.begin(), model_->log.end(), "key:t"), 0);

  // Handed over (screen, mouse, paste off) and taken back (all on, full redraw).
  const std::string out = Output();
  const size_t released = out.find(kAltScreenOff);
  ASSERT_NE(released, std::string::npos);
  const size_t back = out.find(kAltScreenOn, released);
  ASSERT_NE(back, std::string::npos);
  const std::string handover = out.substr(0, released);
  EXPECT_NE(handover.rfind(kMouseOff), std::string::npos);
  EXPECT_NE(handover.rfind(kPasteOff), std::string::npos);
  const std::string after = out.substr(back);
  EXPECT_NE(after.find(kMouseOn), std::string::npos);
  EXPECT_NE(after.find(kPasteOn), std::string::npos);
  EXPECT_NE(after.find("\x1b[2J"), std::string::npos);
}

TEST(Program, FailsWhenGivenSomethingElseThanATerminal) {
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  Program p(std::make_unique<ScriptModel>(), ProgramOptions{.input_fd = pipe->read.get(),
                                                            .output_fd = pipe->write.get(),
                                                            .handle_signals = false});
  const Status st = p.Run();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "open terminal: input is not a terminal");
}

}  // namespace
}  // namespace zelvo::tui
