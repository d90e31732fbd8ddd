/*
 * Starts children with posix_spawn, waits for them, stops them and puts their wait status into
 * words. Spawn enters each pid in a shared table before returning it, and the caller must finish
 * with WaitChild or StopChild, which unlist and reap it. WaitExit only looks, so it can come
 * before either. TerminateChildren and KillChildrenNow signal the listed pids but leave the
 * reaping to whoever waits for them. SigpipeBlock is separate: it turns a write to a closed pipe
 * into a plain EPIPE for the current thread.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "util/errno_text.h"
#include "util/fd.h"

extern char** environ;

namespace zelvo::platform {

namespace {

// Owners for the posix_spawn attribute objects.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { ::posix_spawn_file_actions_init(&fa); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa); }
  // A copy would destroy the same posix object twice.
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

// The children still running, in plain atomic slots so a signal handler can
// read them. A slot is cleared before its child is reaped, so a listed pid
// always names a child of ours (running or a zombie), never a reused pid.
constexpr int kMaxChildren = 256;
// Zero marks a free slot.
std::array<std::atomic<pid_t>, kMaxChildren> g_children{};
std::mutex g_children_mu;  // listing, and the wait for an empty list (never in handlers)
std::condition_variable g_children_gone;

// The lock keeps two threads from claiming the same free slot. False means that all slots are
// taken.
bool listChild(pid_t pid) {
  std::lock_guard lock(g_children_mu);
  for (auto& slot : g_children) {
    if (slot.load() == 0) {
      slot.store(pid);
      return true;
    }
  }
  return false;
}

// Clearing under the lock means TerminateChildren cannot miss the change between testing for an
// empty list and going to sleep.
void unlistChild(pid_t pid) {
  {
    std::lock_guard lock(g_children_mu);
    for (auto& slot : g_children) {
      if (slot.load() == pid) slot.store(0);
    }
  }
  g_children_gone.notify_all();
}

// Reaps a child that has ended (or waits for it): unlisted first, then reaped.
Result<int> reap(pid_t pid, const std::string& name) {
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie, which keeps its pid from being reused until the slot is
  // cleared.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      // A failed wait frees the slot too; otherwise TerminateChildren would sit out its whole
      // grace period for it.
      unlistChild(pid);
      return Error("wait " + name + ": " + ErrnoText(errno));
    }
  }
  unlistChild(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait " + name + ": " + ErrnoText(errno));
  }
  return status;
}

bool hasEnded(pid_t pid) {
  siginfo_t info{};
  // With WNOHANG waitid also succeeds when the child is still running; only a non-zero si_pid
  // tells that it ended.
  info.si_pid = 0;
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    if (errno != EINTR) return true;  // not ours to wait for: nothing to wait for
  }
  return info.si_pid != 0;
}

void mapStd(posix_spawn_file_actions_t* fa, int from, int to, int null_mode) {
  if (from >= 0) {
    ::posix_spawn_file_actions_adddup2(fa, from, to);
  } else {
    ::posix_spawn_file_actions_addopen(fa, to, "/dev/null", null_mode, 0);
  }
}

}  // namespace

Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& argv,
                    const SpawnIO& io) {
  FileActions actions;
  // The actions run in the order added, so the pipe ends are copied to 0, 1 and 2 before
  // everything from 3 up is closed.
  mapStd(&actions.fa, io.in, 0, O_RDONLY);
  mapStd(&actions.fa, io.out, 1, O_WRONLY);
  mapStd(&actions.fa, io.err, 2, O_WRONLY);
  ::posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);

  SpawnAttr attr;
  // The program would otherwise inherit this thread's signal mask, and an ignored SIGPIPE would
  // stay ignored across exec.
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr.attr, &none);
  ::posix_spawnattr_setsigdefault(&attr.attr, &pipe_only);
  ::posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers refer to the strings in `argv`, which outlive the call; the list must end with a
  // null pointer.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  // "gpg" is searched for on PATH, "./gpg" is used as it stands.
  const bool bare = program.find('/') == std::string::npos;
  const int rc =
      bare ? ::posix_spawnp(&pid, program.c_str(), &actions.fa, &attr.attr, args.data(), environ)
           : ::posix_spawn(&pid, program.c_str(), &actions.fa, &attr.attr, args.data(), environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return Error("start " + argv.front() + ": " + ErrnoText(rc));
  if (!listChild(pid)) {
    // Not owned, so not allowed to run.
    ::kill(pid, SIGKILL);
    // Reaped directly, as the child never got a slot to clear.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return Error("start " + argv.front() + ": too many child processes");
  }
  return pid;
}

Result<int> WaitChild(pid_t pid, const std::string& name) { return reap(pid, name); }

bool WaitExit(pid_t pid, std::optional<std::chrono::steady_clock::time_point> deadline,
              int wake_fd) {
  // A pidfd becomes readable when the child ends; without one (an old
  // kernel) the child is looked at every few milliseconds.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  constexpr int kLookEveryMs = 10;
  for (;;) {
    // Looked at before the deadline, so a child that has ended counts as finished even when time
    // is up.
    if (hasEnded(pid)) return true;
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
    }
    // Without a pidfd a wait of 500 ms, or one without limit, is cut to 10 ms, while 3 ms stays 3
    // ms.
    if (!pidfd && (timeout < 0 || timeout > kLookEveryMs)) timeout = kLookEveryMs;
    std::array<pollfd, 2> pfds{};
    nfds_t n = 0;
    if (pidfd) pfds[n++] = {pidfd.get(), POLLIN, 0};
    const nfds_t wake_i = n;
    if (wake_fd >= 0) pfds[n++] = {wake_fd, POLLIN, 0};
    if (::poll(pfds.data(), n, timeout) < 0 && errno != EINTR) return hasEnded(pid);
    // The descriptor is not read, so it stays readable and would end a later wait on it at once.
    if (wake_fd >= 0 && pfds[wake_i].revents != 0) return hasEnded(pid);
  }
}

Result<int> StopChild(pid_t pid, const std::string& name, std::chrono::milliseconds grace) {
  ::kill(pid, SIGTERM);
  // No wake descriptor is passed, so a stop request cannot shorten the grace period. The child is
  // not yet reaped, so SIGKILL cannot reach a reused pid.
  if (!WaitExit(pid, std::chrono::steady_clock::now() + grace, -1)) ::kill(pid, SIGKILL);
  return reap(pid, name);
}

void TerminateChildren(std::chrono::milliseconds grace) {
  // Holding the lock while signalling keeps listed children from being unlisted and reaped.
  // wait_for releases it, so waiting threads can clear their slots.
  std::unique_lock lock(g_children_mu);
  auto none = [] {
    return std::all_of(g_children.begin(), g_children.end(),
                       [](const std::atomic<pid_t>& s) { return s.load() == 0; });
  };
  for (auto& slot : g_children) {
    // Free slots must be skipped: kill with pid 0 signals the caller's whole process group.
    if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, SIGTERM);
  }
  if (g_children_gone.wait_for(lock, grace, none)) return;
  // Also hits children started during the grace period, which got no SIGTERM.
  KillChildrenNow();
}

// Takes no lock, since TerminateChildren calls it with the mutex held and a signal handler could
// not wait for one.
void KillChildrenNow() {
  for (auto& slot : g_children) {
    if (const pid_t pid = slot.load(); pid > 0) ::kill(pid, SIGKILL);
  }
}

// A snapshot without the lock; a child that has ended counts until its slot is cleared.
int RunningChildren() {
  return static_cast<int>(std::count_if(g_children.begin(), g_children.end(),
                                        [](const std::atomic<pid_t>& s) { return s.load() != 0; }));
}

// An exit with 2 gives code 2 and "exit status 2"; a death by SIGKILL gives -1 and "signal:
// Killed".
std::string ExitText(int status, int* code) {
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

SigpipeBlock::SigpipeBlock() {
  sigemptyset(&pipe_);
  sigaddset(&pipe_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // Remembered so that the destructor does not swallow a SIGPIPE that was pending before this
  // block.
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlock::~SigpipeBlock() {
  if (!was_pending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout takes the pending signal without waiting. This must precede restoring the
      // mask, or the SIGPIPE would be delivered then and, by default, end the process.
      const timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace zelvo::platform
