// The threads that run commands.
//
//   auto queue = std::make_shared<tui::MessageQueue>();
//   tui::CommandRunner runner(queue);
//   runner.Start("load threads", fetch);  // its message arrives on `queue`
//   runner.Reap();                        // now and then: joins the ended threads
//   int left = runner.Finish(250ms);      // at the end
//
// One thread per command: a command may block for as long as it likes (a
// child process waiting for a passphrase) without holding up another, so
// there is no fixed pool that could starve. This is also the one place where
// an exception escaping a command is caught: it arrives as a CommandFailedMsg
// instead of ending the process.
//
// Start, Reap and Finish are called by one thread, the owner's. A thread left
// behind by Finish holds only shared state (the queue and the bookkeeping),
// never the runner itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tui/message_queue.h"
#include "tui/msg.h"

namespace zelvo::tui {

// The name a failure of a command without one is reported with.
inline constexpr std::string_view kUnnamedCommand = "a background task";

// What the exception being handled says: what() for a standard exception,
// "unknown exception" for any other type. Only inside a catch block.
std::string CurrentExceptionText();

class CommandRunner {
 public:
  explicit CommandRunner(std::shared_ptr<MessageQueue> queue);
  // Finish(0): whatever still runs is left behind.
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs `cmd` on a thread of its own and pushes its message (unless empty)
  // to the queue. An exception escaping it is pushed as
  // CommandFailedMsg{name, what}, as is the failure to start a thread; an
  // empty name reports kUnnamedCommand. The command's captures are destroyed
  // on its thread, before the thread counts as ended.
  void Start(std::string name, Cmd cmd);

  // Joins the threads whose command has ended.
  void Reap();

  // Waits up to `grace` for every command to end and joins them; those still
  // running are detached. Returns how many were left behind.
  int Finish(std::chrono::milliseconds grace);

 private:
  // What a command's thread shares with the runner.
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<uint64_t> ended;
    int running = 0;
  };

  static void RunOne(State& state, MessageQueue& queue, uint64_t id, const std::string& name,
                     Cmd& cmd);

  std::shared_ptr<MessageQueue> queue_;
  std::shared_ptr<State> state_;
  std::unordered_map<uint64_t, std::thread> threads_;
  uint64_t next_id_ = 0;
};

}  // namespace zelvo::tui
