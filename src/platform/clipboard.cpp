#include "platform/clipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/exec_path.h"
#include "util/text.h"

extern char** environ;

namespace zelvo::platform {
namespace {

constexpr size_t kMaxErrText = 200;

std::string ErrnoText(int err) { return std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Writes all of `data`, retrying on EINTR and short writes.
bool WriteAll(int fd, std::string_view data, int* err) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Blocks SIGPIPE in this thread while writing to a child that may exit
// without reading, and swallows a SIGPIPE raised meanwhile.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        sigtimedwait(&set_, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t set_;
  sigset_t old_;
  bool was_pending_ = false;
};

// Runs a clipboard tool with `input` on its standard input. The tools fork a
// child that keeps serving the selection and holds copies of the descriptors
// it was given, so nothing here waits for their end of file: standard output
// goes to the null device and standard error to an unlinked temporary file
// read once the tool itself has exited.
Status RunTool(const std::string& path, const std::vector<std::string>& args,
               std::string_view input) {
  const std::string& name = args.front();
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return Error("start " + name + ": " + ErrnoText(errno));
  Fd in_read(p[0]);
  Fd in_write(p[1]);

  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") +
                     "/zelvo-clipboard-XXXXXX";
  Fd err_file(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!err_file) return Error("start " + name + ": " + ErrnoText(errno));
  ::unlink(tmpl.c_str());

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_read.get(), 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, err_file.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &pipe_only);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error("start " + name + ": " + ErrnoText(rc));
  in_read.reset();

  {
    SigpipeBlock block;
    int err = 0;
    WriteAll(in_write.get(), input, &err);  // a tool that stops reading reports by its status
    in_write.reset();
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error("wait " + name + ": " + ErrnoText(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Ok();

  std::string err_text(kMaxErrText + 1, '\0');
  const ssize_t n = ::pread(err_file.get(), err_text.data(), err_text.size(), 0);
  err_text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  std::string msg = StripControlOneLine(err_text);
  msg = std::string(TrimSpace(msg));
  if (msg.size() > kMaxErrText) msg = msg.substr(0, kMaxErrText) + "…";
  if (msg.empty()) {
    msg = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status));
  }
  return Error(name + ": " + ToValidUTF8(msg));
}

Status WriteTerminal(std::string_view seq) {
  Fd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) return Error("open /dev/tty: " + ErrnoText(errno));
  int err = 0;
  if (!WriteAll(tty.get(), seq, &err)) return Error("write /dev/tty: " + ErrnoText(err));
  return Ok();
}

std::string Base64(std::string_view in) {
  static constexpr char kTable[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += i + 1 < in.size() ? kTable[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

struct Tool {
  const char* display_var;  // needed in the environment, or nullptr
  std::vector<std::string> args;
};

}  // namespace

std::string Osc52Sequence(std::string_view text, bool tmux) {
  std::string seq = "\x1b]52;c;" + Base64(text) + "\a";
  if (!tmux) return seq;
  return "\x1bPtmux;\x1b" + seq + "\x1b\\";
}

Status CopyToClipboard(std::string_view text) { return CopyToClipboard(text, {}); }

Status CopyToClipboard(std::string_view text, const ClipboardOptions& options) {
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    if (options.getenv) return options.getenv(name);
    const char* v = std::getenv(std::string(name).c_str());
    return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
  };
  auto set = [&](const char* name) {
    const auto v = env(name);
    return v.has_value() && !v->empty();
  };

  const Tool tools[] = {
      {"WAYLAND_DISPLAY", {"wl-copy"}},
      {"DISPLAY", {"xclip", "-selection", "clipboard"}},
      {"DISPLAY", {"xsel", "--clipboard", "--input"}},
      {nullptr, {"pbcopy"}},
  };
  std::optional<Error> tool_error;
  for (const Tool& t : tools) {
    if (t.display_var != nullptr && !set(t.display_var)) continue;
    const std::string path = LookPath(t.args.front());
    if (path.empty()) continue;
    Status st = RunTool(path, t.args, text);
    if (st.ok()) return st;
    tool_error = st.error();
    break;
  }

  const std::string seq = Osc52Sequence(text, set("TMUX"));
  Status st = options.write_terminal ? options.write_terminal(seq) : WriteTerminal(seq);
  if (st.ok()) return st;
  // The tool's failure says more than the terminal's.
  if (tool_error) return *tool_error;
  return st;
}

}  // namespace zelvo::platform
