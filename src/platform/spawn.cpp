#include "platform/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>

#include "util/errno_text.h"

extern char** environ;

namespace zelvo::platform {

namespace {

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
  mapStd(&actions.fa, io.in, 0, O_RDONLY);
  mapStd(&actions.fa, io.out, 1, O_WRONLY);
  mapStd(&actions.fa, io.err, 2, O_WRONLY);
  ::posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);

  SpawnAttr attr;
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  ::posix_spawnattr_setsigmask(&attr.attr, &none);
  ::posix_spawnattr_setsigdefault(&attr.attr, &pipe_only);
  ::posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const bool bare = program.find('/') == std::string::npos;
  const int rc =
      bare ? ::posix_spawnp(&pid, program.c_str(), &actions.fa, &attr.attr, args.data(), environ)
           : ::posix_spawn(&pid, program.c_str(), &actions.fa, &attr.attr, args.data(), environ);
  if (rc != 0) return Error("start " + argv.front() + ": " + ErrnoText(rc));
  return pid;
}

Result<int> WaitChild(pid_t pid, const std::string& name) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait " + name + ": " + ErrnoText(errno));
  }
  return status;
}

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
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
}

SigpipeBlock::~SigpipeBlock() {
  if (!was_pending_) {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{};
      while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace zelvo::platform
