#include "platform/process.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>

#include "platform/spawn.h"
#include "util/fd.h"

namespace zelvo::platform {

namespace {

// Standard error is only ever shown shortened; a child that floods it must
// not grow the buffer without end.
constexpr std::size_t kMaxErrBytes = 1 << 20;

// Reads what is available from fd into `sink`; false at end of input or error.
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
      sink(std::string_view(buf.data(), static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

RunResult RunProcess(const Command& cmd) {
  RunResult res;
  auto fail = [&](std::string text) {
    res.error = Error(std::move(text));
    return std::move(res);
  };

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
  out.write.Reset();
  err.write.Reset();

  std::string_view pending = cmd.input ? *cmd.input : std::string_view();
  if (in.write && pending.empty()) in.write.Reset();
  if (in.write) SetNonBlocking(in.write.get());
  SetNonBlocking(out.read.get());
  SetNonBlocking(err.read.get());

  auto keep_out = [&](std::string_view chunk) {
    if (cmd.max_output != 0 && res.out.size() + chunk.size() > cmd.max_output) {
      res.out.append(chunk.substr(0, cmd.max_output - res.out.size()));
      res.out_truncated = true;
      return;
    }
    res.out.append(chunk);
  };
  auto keep_err = [&](std::string_view chunk) {
    if (res.err.size() < kMaxErrBytes)
      res.err.append(chunk.substr(0, kMaxErrBytes - res.err.size()));
  };

  {
    SigpipeBlock block;
    while (out.read || err.read || in.write) {
      std::array<pollfd, 3> pfds{};
      nfds_t n = 0;
      int out_i = -1, err_i = -1, in_i = -1;
      if (out.read) out_i = static_cast<int>(n), pfds[n++] = {out.read.get(), POLLIN, 0};
      if (err.read) err_i = static_cast<int>(n), pfds[n++] = {err.read.get(), POLLIN, 0};
      if (in.write) in_i = static_cast<int>(n), pfds[n++] = {in.write.get(), POLLOUT, 0};
      if (::poll(pfds.data(), n, -1) < 0) {
        if (errno == EINTR) continue;
        // Closing our ends lets the child finish on EOF or EPIPE.
        in.write.Reset();
        out.read.Reset();
        err.read.Reset();
        break;
      }
      if (out_i >= 0 && pfds[out_i].revents != 0 && !drain(out.read.get(), keep_out)) {
        out.read.Reset();
      }
      if (err_i >= 0 && pfds[err_i].revents != 0 && !drain(err.read.get(), keep_err)) {
        err.read.Reset();
      }
      if (in_i >= 0 && pfds[in_i].revents != 0) {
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

  auto status = WaitChild(*pid, cmd.program);
  if (!status.ok()) return fail(status.error().Message());
  std::string why = ExitText(*status, &res.exit_code);
  if (res.exit_code != 0) res.error = Error(std::move(why));
  return res;
}

}  // namespace zelvo::platform
