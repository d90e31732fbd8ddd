// Commands on threads of their own: results and failures arrive as messages,
// every thread is joined when the commands end within the grace period, and
// one that outlives it is left behind without touching the runner again.
#include "tui/command_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::tui {
namespace {

using namespace std::chrono_literals;

// Counts the command threads that have ended: a thread_local object's
// destructor runs as its thread exits, so once a thread is joined its end
// is counted. The pause in the destructor gives a thread that was not
// joined (only detached) the time to be caught out.
class ThreadEnds {
 public:
  // On a command's thread: counts that thread's end. The count is shared, so
  // a thread that ends late never counts into a destroyed object.
  static void Watch(std::shared_ptr<ThreadEnds> ends) {
    struct Mark {
      std::shared_ptr<ThreadEnds> ends;
      ~Mark() {
        if (ends == nullptr) return;
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(ends->mu_);
        ++ends->count_;
        ends->cv_.notify_all();
      }
    };
    thread_local Mark mark;
    mark.ends = std::move(ends);
  }
  int Count() {
    std::lock_guard lock(mu_);
    return count_;
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return count_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// Everything queued by now, as text.
std::vector<std::string> Drain(MessageQueue& queue) {
  std::vector<std::string> out;
  for (const Msg& m : queue.Take(0ns)) {
    if (const auto* s = std::any_cast<std::string>(&m)) {
      out.push_back(*s);
    } else if (const auto* f = std::any_cast<CommandFailedMsg>(&m)) {
      out.push_back("failed: " + f->command + ": " + f->what);
    } else {
      out.emplace_back("other");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CommandRunner, DeliversResultsAndJoinsEveryThread) {
  constexpr int kCommands = 16;
  auto queue = std::make_shared<MessageQueue>();
  auto ends = std::make_shared<ThreadEnds>();
  CommandRunner runner(queue);
  for (int i = 0; i < kCommands; ++i) {
    runner.Start("", [ends, i] {
      ThreadEnds::Watch(ends);
      return Msg(std::string(1, static_cast<char>('a' + i)));
    });
  }
  runner.Start("", [] { return Msg(); });  // no message: nothing queued
  EXPECT_EQ(runner.Finish(10s), 0);
  EXPECT_EQ(ends->Count(), kCommands) << "a thread was not joined";
  std::vector<std::string> want;
  want.reserve(kCommands);
  for (int i = 0; i < kCommands; ++i) want.emplace_back(1, static_cast<char>('a' + i));
  EXPECT_EQ(Drain(*queue), want);
}

TEST(CommandRunner, ReportsWhatEscapesACommand) {
  struct Case {
    const char* name;
    std::string command;
    Cmd cmd;
    std::string want;
  };
  const Case cases[] = {
      {"a standard exception, named", "load threads",
       []() -> Msg { throw std::runtime_error("disk full"); }, "failed: load threads: disk full"},
      {"a system error", "copy",
       []() -> Msg {
         throw std::system_error(std::make_error_code(std::errc::broken_pipe), "write");
       },
       "failed: copy: write: Broken pipe"},
      {"memory running out", "render", []() -> Msg { throw std::bad_alloc(); },
       "failed: render: std::bad_alloc"},
      {"not a std::exception, unnamed", "", []() -> Msg { throw 42; },
       "failed: a background task: unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = std::make_shared<MessageQueue>();
    CommandRunner runner(queue);
    runner.Start(c.command, c.cmd);
    runner.Start(c.command, [] { return Msg(std::string("unaffected")); });
    EXPECT_EQ(runner.Finish(10s), 0);
    EXPECT_EQ(Drain(*queue), (std::vector<std::string>{c.want, "unaffected"}));
  }
}

TEST(CommandRunner, LeavesBehindACommandThatOutlivesTheGrace) {
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  auto queue = std::make_shared<MessageQueue>();
  auto ends = std::make_shared<ThreadEnds>();
  auto runner = std::make_unique<CommandRunner>(queue);
  runner->Start("", [gate, ends] {
    ThreadEnds::Watch(ends);
    std::unique_lock lock(gate->mu);
    gate->cv.wait_for(lock, 10s, [&] { return gate->open; });
    return Msg(std::string("ended"));
  });
  EXPECT_EQ(runner->Finish(0ms), 1);
  // The thread left behind ends after its runner is gone, through the shared
  // queue only.
  runner.reset();
  {
    std::lock_guard lock(gate->mu);
    gate->open = true;
  }
  gate->cv.notify_all();
  ASSERT_TRUE(ends->WaitFor(1)) << "the command never ended";
  EXPECT_EQ(Drain(*queue), (std::vector<std::string>{"ended"}));
}

}  // namespace
}  // namespace zelvo::tui
