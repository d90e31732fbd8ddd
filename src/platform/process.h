// Child processes run to completion with captured output.
//
//   platform::Command cmd{.program = "/usr/bin/gpg", .args = {"--quiet", "--decrypt"},
//                         .input = ciphertext};
//   platform::RunResult r = platform::RunProcess(cmd);
//   if (!r.ok()) ... r.error->Message() ("exit status 2"), r.err (its standard error)
//
// The program is started directly from an argument vector (no shell), with
// this process's whole environment. Standard input is the given text or the
// null device; standard output and standard error are read at the same time,
// so a child that writes a lot to either never blocks. Only descriptors 0, 1
// and 2 reach the child.
//
// A child that reads outside input is bounded: a time limit, a stop token (a
// screen that was left), and an output limit past which it is stopped rather
// than read to its end. Stopping is SIGTERM, then SIGKILL after a grace
// period; the run returns once the child is reaped.
//
//   platform::Command cmd{.program = gpg, .args = {"--decrypt"}, .input = ciphertext,
//                         .max_output = limit + 1, .stop_past_max_output = true,
//                         .stop = token};
//   if (RunProcess(cmd).stopped == platform::Stopped::kOutputLimit) ...
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/secure_bytes.h"

namespace zelvo::platform {

struct Command {
  // A path, or a bare name looked up on PATH.
  std::string program{};
  // The arguments after the program name, each passed as one argument.
  std::vector<std::string> args{};
  // Standard input; the null device when absent. Must outlive the call.
  std::optional<std::string_view> input{};
  // Keep at most this many bytes of standard output (0: keep all). Output past
  // the limit is still read, so the child finishes, but dropped.
  std::size_t max_output = 0;
  // Stop the child as soon as its output passes max_output, instead.
  bool stop_past_max_output = false;
  // The longest the child may run; no limit when absent.
  std::optional<std::chrono::milliseconds> timeout{};
  // A request on this token stops the child.
  std::stop_token stop{};
  // How long a stopped child has between SIGTERM and SIGKILL.
  std::chrono::milliseconds kill_grace{500};
};

// Why a run stopped its child before it finished.
enum class Stopped { kNo, kOutputLimit, kTimeout, kCancelled };

struct RunResult {
  // Standard output. Wiped on destruction: it may hold a secret key.
  SecureBytes out;
  // True when standard output went past Command::max_output.
  bool out_truncated = false;
  // Standard error (the first MiB of it).
  std::string err;
  // The exit status, or -1 when the child did not start or ended by a signal.
  int exit_code = -1;
  // Set when the run stopped the child; `error` then says so ("stopped: output
  // past the limit", "did not finish in 5 s", "stopped: cancelled").
  Stopped stopped = Stopped::kNo;
  // Why the run failed: "exit status 2", "signal: Killed",
  // "start gpg: no such file or directory". Absent when it exited with 0.
  std::optional<Error> error;

  bool ok() const { return !error.has_value(); }
};

// Runs the command to completion. Safe from any thread.
RunResult RunProcess(const Command& cmd);

}  // namespace zelvo::platform
