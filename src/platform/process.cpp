#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>

extern char** environ;

namespace zelvo::platform {

namespace {

// Standard error is only ever shown shortened; a child that floods it must
// not grow the buffer without end.
constexpr std::size_t kMaxErrBytes = 1 << 20;

// A file descriptor owned by one object; -1 means closed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool makePipe(Pipe* p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p->read = Fd(fds[0]);
  p->write = Fd(fds[1]);
  return true;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::string errnoText(int err) {
  char buf[256];
  return ::strerror_r(err, buf, sizeof buf);
}

// Owners for the posix_spawn attribute objects.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { ::posix_spawn_file_actions_init(&fa); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { ::posix_spawnattr_init(&attr); }
  ~SpawnAttr() { ::posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

// Blocks SIGPIPE for the calling thread while it writes to the child, so a
// child that exits without reading its input gives EPIPE instead of ending
// this process. A SIGPIPE raised meanwhile is consumed before unblocking.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (raised_ && !was_pending_) {
      timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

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

std::string exitText(int status, int* code) {
  if (WIFEXITED(status)) {
    *code = WEXITSTATUS(status);
    return "exit status " + std::to_string(*code);
  }
  *code = -1;
  if (WIFSIGNALED(status)) {
    const char* name = ::strsignal(WTERMSIG(status));
    return std::string("signal: ") + (name ? name : std::to_string(WTERMSIG(status)).c_str());
  }
  return "exit status unknown";
}

}  // namespace

RunResult RunProcess(const Command& cmd) {
  RunResult res;
  auto fail = [&](std::string text) {
    res.error = Error(std::move(text));
    return std::move(res);
  };

  Pipe in, out, err;
  if ((cmd.input && !makePipe(&in)) || !makePipe(&out) || !makePipe(&err)) {
    return fail("start " + cmd.program + ": " + errnoText(errno));
  }

  FileActions actions;
  auto* fa = &actions.fa;
  if (cmd.input) {
    ::posix_spawn_file_actions_adddup2(fa, in.read.get(), 0);
  } else {
    ::posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(fa, out.write.get(), 1);
  ::posix_spawn_file_actions_adddup2(fa, err.write.get(), 2);
  // Every descriptor above 2 is closed in the child, also ones that other
  // threads opened without O_CLOEXEC.
  ::posix_spawn_file_actions_addclosefrom_np(fa, 3);

  // The child starts with no blocked signals and default SIGPIPE handling,
  // whatever this thread or process has set up for itself.
  SpawnAttr attr;
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr.attr, &none);
  ::posix_spawnattr_setsigdefault(&attr.attr, &pipe_only);
  ::posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(cmd.args.size() + 2);
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const bool bare = cmd.program.find('/') == std::string::npos;
  int rc = bare ? ::posix_spawnp(&pid, cmd.program.c_str(), fa, &attr.attr, argv.data(), environ)
                : ::posix_spawn(&pid, cmd.program.c_str(), fa, &attr.attr, argv.data(), environ);
  if (rc != 0) return fail("start " + cmd.program + ": " + errnoText(rc));

  // The child holds its own copies now.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  std::string_view pending = cmd.input ? *cmd.input : std::string_view();
  if (in.write && pending.empty()) in.write.reset();
  if (in.write) setNonBlocking(in.write.get());
  setNonBlocking(out.read.get());
  setNonBlocking(err.read.get());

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
    SigpipeGuard guard;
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
        in.write.reset();
        out.read.reset();
        err.read.reset();
        break;
      }
      if (out_i >= 0 && pfds[out_i].revents != 0 && !drain(out.read.get(), keep_out)) {
        out.read.reset();
      }
      if (err_i >= 0 && pfds[err_i].revents != 0 && !drain(err.read.get(), keep_err)) {
        err.read.reset();
      }
      if (in_i >= 0 && pfds[in_i].revents != 0) {
        ssize_t w = ::write(in.write.get(), pending.data(), pending.size());
        if (w > 0) {
          pending.remove_prefix(static_cast<std::size_t>(w));
          if (pending.empty()) in.write.reset();
        } else if (w < 0 && errno == EPIPE) {
          // The child stopped reading; it gets no more input.
          guard.Raised();
          in.write.reset();
        } else if (w < 0 && errno != EINTR && errno != EAGAIN) {
          in.write.reset();
        }
      }
    }
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("wait " + cmd.program + ": " + errnoText(errno));
  }
  std::string why = exitText(status, &res.exit_code);
  if (res.exit_code != 0) res.error = Error(std::move(why));
  return res;
}

}  // namespace zelvo::platform
