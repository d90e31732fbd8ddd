// Starting child processes and waiting for them: the one place that decides
// what a child inherits and how a write to a child that stops reading ends.
//
//   std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
//   auto pid = platform::Spawn("/usr/bin/xclip", argv, {.in = pipe.read.get()});
//   if (!pid.ok()) ...                                  // "start xclip: <reason>"
//   { platform::SigpipeBlock block; WriteAll(pipe.write.get(), text); }
//   auto status = platform::WaitChild(*pid, argv[0]);   // "wait xclip: <reason>"
//
// The child gets this process's environment, the three standard descriptors
// it is given (the null device where none is), no other descriptor (also none
// that another thread opened without O_CLOEXEC), no blocked signals and the
// default SIGPIPE action, whatever the caller set up for itself.
//
// Every child started here is owned: it is listed from Spawn until WaitChild
// (or StopChild) has reaped it, and TerminateChildren / KillChildrenNow end
// every listed one, so none outlives the program however it ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace zelvo::platform {

// The child's standard descriptors; -1 means the null device.
struct SpawnIO {
  int in = -1;
  int out = -1;
  int err = -1;
};

// Starts `program` (a path, or a bare name looked up on PATH) with the
// argument vector `argv` (argv[0] included, at least one element).
// Fails with "start <argv[0]>: <reason>".
Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& argv,
                    const SpawnIO& io);

// Waits for the child to end and returns its wait status.
// Fails with "wait <name>: <reason>".
Result<int> WaitChild(pid_t pid, const std::string& name);

// Waits until the child ends, `deadline` passes, or `wake_fd` (-1: none)
// becomes readable. True when it ended; it is not reaped (WaitChild does that,
// at once).
bool WaitExit(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline,
              int wake_fd);

// Ends the child: SIGTERM, up to `grace` for it to go, then SIGKILL. Reaps it
// and returns its wait status. Fails with "wait <name>: <reason>".
Result<int> StopChild(pid_t pid, const std::string& name, std::chrono::milliseconds grace);

// For the end of the program: SIGTERM to every child still listed, up to
// `grace` for their owners to reap them, then SIGKILL to those left. Any thread.
void TerminateChildren(std::chrono::milliseconds grace);

// For a signal handler that ends the process: SIGKILL to every child still
// listed, at once. Async-signal-safe.
void KillChildrenNow();

// How many children are listed (tests).
int RunningChildren();

// How a wait status reads: "exit status 2", "signal: Killed". Sets `*code`
// to the exit status, or -1 when the child did not exit normally.
std::string ExitText(int status, int* code);

// The rule for writing to a child: SIGPIPE is blocked in the calling thread
// while the guard lives, so a child that exits without reading its input
// makes the write fail with EPIPE instead of ending this process; a SIGPIPE
// raised meanwhile is consumed before the old mask returns (one that was
// already pending before is left alone).
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
};

}  // namespace zelvo::platform
