#include "tui/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/errno_text.h"

namespace zelvo::tui {

termios RawModes(const termios& cooked) {
  termios t = cooked;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

std::optional<WindowSizeMsg> TerminalSize(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
  return WindowSizeMsg{ws.ws_col, ws.ws_row};
}

Result<std::string> QueryTerminal(int in_fd, int out_fd, std::string_view query,
                                  std::chrono::milliseconds timeout, size_t limit,
                                  const std::function<bool(std::string_view)>& answered) {
  termios cooked{};
  if (::tcgetattr(in_fd, &cooked) != 0) {
    return Error("query terminal: " + ErrnoText(errno));
  }
  // Raw: the answer is not echoed, and arrives without waiting for a line end.
  const termios raw = RawModes(cooked);
  ArmRestore(out_fd, "", in_fd, &cooked, -1);
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    const Error err("query terminal: " + ErrnoText(errno));
    DisarmRestore();
    return err;
  }
  std::string got;
  Status st = Ok();
  if (int e = WriteAll(out_fd, query)) st = Error("write terminal: " + ErrnoText(e));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[256];
  while (st && got.size() < limit && !answered(got)) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{in_fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const ssize_t r = ::read(in_fd, buf, std::min(sizeof buf, limit - got.size()));
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) break;
    got.append(buf, static_cast<size_t>(r));
  }
  // TCSANOW, not TCSAFLUSH: what was typed and not read yet stays for the program.
  ::tcsetattr(in_fd, TCSANOW, &cooked);
  DisarmRestore();
  if (!st) return st.error();
  return got;
}

// ---- Restore from signal handlers ---------------------------------------------------

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every signal whose default action ends the process without a fault.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                               SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
constexpr size_t kMaxRestore = 256;

// Everything the handlers read is plain static storage set before they are
// installed; the handlers only call write, tcsetattr, sigaction and raise.
struct RestoreState {
  std::atomic<bool> armed{false};
  std::atomic<bool> done{false};
  int fd = -1;
  int tty_fd = -1;
  bool have_modes = false;
  termios modes{};
  std::atomic<int> winch_fd{-1};
  char bytes[2][kMaxRestore]{};
  std::atomic<size_t> lengths[2]{};
  std::atomic<int> current{0};
  struct sigaction old_fatal[sizeof kFatalSignals / sizeof kFatalSignals[0]];
  struct sigaction old_end[sizeof kEndSignals / sizeof kEndSignals[0]];
  struct sigaction old_winch;
};

RestoreState g_restore;
std::atomic<void (*)()> g_exit_hook{nullptr};

void RunExitHook() {
  if (void (*hook)() = g_exit_hook.load(); hook != nullptr) hook();
}
std::mutex g_restore_mu;  // arming and disarming (never taken in handlers)

void RestoreNow() {
  if (!g_restore.armed.load() || g_restore.done.exchange(true)) return;
  const int k = g_restore.current.load();
  const char* p = g_restore.bytes[k];
  size_t left = g_restore.lengths[k].load();
  while (left > 0) {
    const ssize_t n = ::write(g_restore.fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  if (g_restore.have_modes) ::tcsetattr(g_restore.tty_fd, TCSAFLUSH, &g_restore.modes);
}

void RestoreAtExit() { RestoreNow(); }

// Gives the signal back to whoever had it before and delivers it again: the
// default action ends the process as the signal would have.
void Reraise(int sig, const struct sigaction& old) {
  ::sigaction(sig, &old, nullptr);
  ::raise(sig);
}

void OnEndSignal(int sig) {
  const int saved = errno;
  RestoreNow();
  RunExitHook();
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] == sig) Reraise(sig, g_restore.old_end[i]);
  }
  errno = saved;
}

void OnFatalSignal(int sig, siginfo_t* info, void*) {
  RestoreNow();
  RunExitHook();
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] != sig) continue;
    if (info != nullptr && info->si_code > 0 && sig != SIGABRT) {
      // A real fault: returning runs the faulting instruction again, which now
      // reaches the previous handler with the fault's own details.
      ::sigaction(sig, &g_restore.old_fatal[i], nullptr);
    } else {
      Reraise(sig, g_restore.old_fatal[i]);
    }
  }
}

void OnWinch(int) {
  const int saved = errno;
  const int fd = g_restore.winch_fd.load();
  if (fd >= 0) {
    const char b = 'w';
    [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
  }
  errno = saved;
}

void SetBytes(std::string_view bytes) {
  // Two buffers: the one not in use is filled, then published, so a handler
  // of a program that is still armed never reads a half-written buffer.
  const int next = 1 - g_restore.current.load();
  const size_t n = std::min(bytes.size(), kMaxRestore);
  std::memcpy(g_restore.bytes[next], bytes.data(), n);
  g_restore.lengths[next].store(n);
  g_restore.current.store(next);
}

}  // namespace

void ArmRestore(int fd, std::string_view bytes, int tty_fd, const termios* modes, int winch_fd) {
  std::lock_guard lock(g_restore_mu);
  static std::once_flag at_exit;
  std::call_once(at_exit, [] { std::atexit(RestoreAtExit); });
  g_restore.fd = fd;
  g_restore.tty_fd = tty_fd;
  g_restore.have_modes = modes != nullptr;
  if (modes != nullptr) g_restore.modes = *modes;
  SetBytes(bytes);
  g_restore.done.store(false);
  g_restore.winch_fd.store(winch_fd);

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndSignal;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    ::sigaction(kEndSignals[i], &sa, &g_restore.old_end[i]);
    // A signal the process ignores (SIGHUP under nohup) stays ignored.
    if (g_restore.old_end[i].sa_handler == SIG_IGN) {
      ::sigaction(kEndSignals[i], &g_restore.old_end[i], nullptr);
    }
  }
  sa.sa_handler = nullptr;
  sa.sa_sigaction = OnFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // a crash inside the handler must not hang
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &sa, &g_restore.old_fatal[i]);
  }
  sa = {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnWinch;
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, &g_restore.old_winch);
  g_restore.armed.store(true);
}

void SetSignalExitHook(void (*hook)()) { g_exit_hook.store(hook); }

void DisarmRestore() {
  std::lock_guard lock(g_restore_mu);
  if (!g_restore.armed.exchange(false)) return;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    ::sigaction(kEndSignals[i], &g_restore.old_end[i], nullptr);
  }
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &g_restore.old_fatal[i], nullptr);
  }
  ::sigaction(SIGWINCH, &g_restore.old_winch, nullptr);
  g_restore.winch_fd.store(-1);
}

}  // namespace zelvo::tui
