/*
 * Drives one child from start to reaping in the calling thread. RunProcess makes the pipes, calls
 * Spawn, then feeds input and collects both outputs in one poll loop until the pipes are closed or
 * a reason to stop appears. `res.stopped` carries that reason out of the loop: it decides whether
 * the child is waited for with WaitChild or ended with StopChild, and later picks the error text.
 * The parent's pipe ends must be non-blocking, because drain reads until nothing is left.
 */
#include "platform/process.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/spawn.h"
#include "util/errno_text.h"
#include "util/fd.h"

namespace zelvo::platform {

namespace {

// Standard error is only ever shown shortened; a child that floods it must
// not grow the buffer without end.
constexpr std::size_t kMaxErrBytes = 1 << 20;

// Reads what is available from fd into `sink` until it has nothing more or
// `sink` returns false (enough); false at end of input or error.
template <typename Sink>
bool drain(int fd, Sink&& sink) {
  std::array<char, 16384> buf;
  // The output may be a secret key: no copy stays behind on the stack.
  struct Wipe {
    std::array<char, 16384>& buf;
    ~Wipe() { ::explicit_bzero(buf.data(), buf.size()); }
  } wipe{buf};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      // True here keeps the descriptor open; the caller's loop ends through `res.stopped` instead.
      if (!sink(std::string_view(buf.data(), static_cast<std::size_t>(n)))) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// "5 s", or "200 ms" for a limit under a second.
std::string durationText(std::chrono::milliseconds d) {
  // 5000 ms gives "5 s", but 1500 ms stays "1500 ms".
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
  return std::to_string(d.count()) + " ms";
}

}  // namespace

RunResult RunProcess(const Command& cmd) {
  RunResult res;
  auto fail = [&](std::string text) {
    res.error = Error(std::move(text));
    // `res` is captured by reference, so a plain return would copy it. It is moved from
    // afterwards: callers must return at once.
    return std::move(res);
  };

  // A stop request wakes the loop below through this descriptor.
  Fd wake;
  if (cmd.stop.stop_possible()) {
    wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return fail("start " + cmd.program + ": " + ErrnoText(errno));
  }
  const int wake_fd = wake.get();
  // Declared after `wake`, so destroyed before it: the destructor waits for a callback running in
  // another thread, which therefore never writes to a closed descriptor. If the stop was already
  // requested, the callback runs inside emplace.
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (wake) {
    on_stop.emplace(cmd.stop, std::function<void()>([wake_fd] {
                      const uint64_t one = 1;
                      [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
                    }));
  }
  // Taken before the pipes and Spawn, so starting the child counts against the limit.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (cmd.timeout) deadline = std::chrono::steady_clock::now() + *cmd.timeout;

  Pipe in, out, err;
  for (Pipe* p : {cmd.input ? &in : nullptr, &out, &err}) {
    if (p == nullptr) continue;
    auto made = MakePipe();
    if (!made.ok()) return fail("start " + cmd.program + ": " + made.error().Message());
    *p = std::move(*made);
  }

  std::vector<std::string> argv;
  argv.reserve(cmd.args.size() + 1);
  argv.push_back(cmd.program);
  argv.insert(argv.end(), cmd.args.begin(), cmd.args.end());
  auto pid = Spawn(cmd.program, argv,
                   {.in = in.read.get(), .out = out.write.get(), .err = err.write.get()});
  if (!pid.ok()) return fail(pid.error().Message());

  // The child holds its own copies now.
  in.read.Reset();
  // While this process held a write end, the reads below would never see end of input, even after
  // the child exits.
  out.write.Reset();
  err.write.Reset();

  std::string_view pending = cmd.input ? *cmd.input : std::string_view();
  // Empty input must close the pipe here: the loop closes it only after a write that made progress
  // or failed.
  if (in.write && pending.empty()) in.write.Reset();
  if (in.write) SetNonBlocking(in.write.get());
  SetNonBlocking(out.read.get());
  SetNonBlocking(err.read.get());

  auto keep_out = [&](std::string_view chunk) {
    // With a limit of 10 and 8 bytes kept, a chunk of 5 adds 2 and sets the flag; exactly 10 bytes
    // is not truncation. Later chunks then add nothing.
    if (cmd.max_output != 0 && res.out.size() + chunk.size() > cmd.max_output) {
      res.out.append(chunk.substr(0, cmd.max_output - res.out.size()));
      res.out_truncated = true;
      if (cmd.stop_past_max_output) res.stopped = Stopped::kOutputLimit;
      return !cmd.stop_past_max_output;
    }
    res.out.append(chunk);
    return true;
  };
  auto keep_err = [&](std::string_view chunk) {
    // Past the cap the bytes are dropped but still read, so the child does not block on a full
    // pipe.
    if (res.err.size() < kMaxErrBytes)
      res.err.append(chunk.substr(0, kMaxErrBytes - res.err.size()));
    return true;
  };
  // Why the child must stop now, if it must.
  auto why_stop = [&] {
    // A reason already recorded wins, then cancellation, then the deadline.
    if (res.stopped != Stopped::kNo) return res.stopped;
    if (cmd.stop.stop_requested()) return Stopped::kCancelled;
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return Stopped::kTimeout;
    return Stopped::kNo;
  };

  {
    SigpipeBlock block;
    // The assignment keeps an output limit set by keep_out, since why_stop returns a recorded
    // reason first.
    while ((out.read || err.read || in.write) && (res.stopped = why_stop()) == Stopped::kNo) {
      std::array<pollfd, 4> pfds{};
      nfds_t n = 0;
      int out_i = -1, err_i = -1, in_i = -1;
      if (out.read) out_i = static_cast<int>(n), pfds[n++] = {out.read.get(), POLLIN, 0};
      if (err.read) err_i = static_cast<int>(n), pfds[n++] = {err.read.get(), POLLIN, 0};
      if (in.write) in_i = static_cast<int>(n), pfds[n++] = {in.write.get(), POLLOUT, 0};
      // No index is kept for this entry: it only ends the poll, and the loop condition then sees
      // the request.
      if (wake) pfds[n++] = {wake_fd, POLLIN, 0};
      int timeout = -1;
      if (deadline) {
        // Rounded up, so 0.4 ms left waits 1 ms rather than spinning with a timeout of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
      }
      if (::poll(pfds.data(), n, timeout) < 0) {
        if (errno == EINTR) continue;
        // Closing our ends lets the child finish on EOF or EPIPE.
        in.write.Reset();
        out.read.Reset();
        err.read.Reset();
        break;
      }
      // Any event counts, hang-up included, so output still in the pipe is read before the end is
      // closed.
      if (out_i >= 0 && pfds[out_i].revents != 0 && !drain(out.read.get(), keep_out)) {
        out.read.Reset();
      }
      if (err_i >= 0 && pfds[err_i].revents != 0 && !drain(err.read.get(), keep_err)) {
        err.read.Reset();
      }
      if (in_i >= 0 && pfds[in_i].revents != 0) {
        // May take only part of `pending`; the rest waits for the next pass. SIGPIPE is blocked
        // here, so a closed reader shows up as EPIPE.
        ssize_t w = ::write(in.write.get(), pending.data(), pending.size());
        if (w > 0) {
          pending.remove_prefix(static_cast<std::size_t>(w));
          if (pending.empty()) in.write.Reset();
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
          // EPIPE: the child stopped reading; it gets no more input.
          in.write.Reset();
        }
      }
    }
  }
  // A child can close its outputs and keep running, so the deadline and the stop request still
  // apply after the loop.
  if (res.stopped == Stopped::kNo && !WaitExit(*pid, deadline, wake_fd)) res.stopped = why_stop();

  Result<int> status = res.stopped == Stopped::kNo ? WaitChild(*pid, cmd.program)
                                                   : StopChild(*pid, cmd.program, cmd.kill_grace);
  if (!status.ok()) return fail(status.error().Message());
  // The exit code is filled in for stopped children too: one that exits with 0 on SIGTERM has
  // exit_code 0 and still an error.
  std::string why = ExitText(*status, &res.exit_code);
  switch (res.stopped) {
    case Stopped::kOutputLimit:
      res.error = Error("stopped: output past the limit");
      break;
    case Stopped::kTimeout:
      // `cmd.timeout` is set here, because a deadline exists only when it is.
      res.error = Error("did not finish in " + durationText(*cmd.timeout));
      break;
    case Stopped::kCancelled:
      res.error = Error("stopped: cancelled");
      break;
    case Stopped::kNo:
      if (res.exit_code != 0) res.error = Error(std::move(why));
      break;
  }
  return res;
}

}  // namespace zelvo::platform
