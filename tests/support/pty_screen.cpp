/*
 * Runs a program on the slave end of a pseudo-terminal while the test holds the master end. Pump
 * is the centre: it moves the program's output into output_ and the headless terminal, and sends
 * that terminal's replies back as input. No thread reads in the background, so the screen only
 * advances while Pump runs, directly or through Send, WaitFor or WaitExit. Start must succeed
 * before input is sent, and status_ is set once the program has been reaped.
 */
#include "support/pty_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelvo::testutil {
namespace {

using Clock = std::chrono::steady_clock;

Error Errno(const std::string& what) { return Error(what + ": " + std::strerror(errno)); }

}  // namespace

PtyScreen::PtyScreen(int cols, int rows) : term_(cols, rows), cols_(cols), rows_(rows) {}

PtyScreen::~PtyScreen() {
  // A set status_ means the process was already reaped; its pid may belong to another process by
  // now and must not be killed.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

Status PtyScreen::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (argv.empty()) return Error("start: no program");
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) return Errno("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return Errno("unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) return Errno("ptsname");
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols_);
  ws.ws_row = static_cast<unsigned short>(rows_);
  // The size is set before the fork, so the program finds it at its first query.
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) return Errno("TIOCSWINSZ");
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) return Errno(std::string("open ") + name);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) return Errno("fork");
  if (pid_ == 0) {
    ::setsid();
    const int fd = ::open(name, O_RDWR);  // becomes the controlling terminal
    if (fd < 0) ::_exit(126);
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (fd > 2) ::close(fd);
    // Signals a test runner ignores or blocks would be inherited.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) ::signal(sig, SIG_DFL);
    const rlimit no_core{0, 0};  // crash tests need no core files
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  return Ok();
}

void PtyScreen::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The master does not block, so a full input queue gives EAGAIN. The program may itself be
      // stuck writing output, and draining that lets it get back to reading.
      Pump(std::chrono::milliseconds(10));  // the program is slow to read: let it write
    } else {
      return;
    }
  }
}

void PtyScreen::Click(int x, int y) {
  // SGR mouse positions count from 1: Click(4, 2) sends 5;3, ending in M for the press and m for
  // the release.
  const std::string pos = std::to_string(x + 1) + ";" + std::to_string(y + 1);
  Send("\x1b[<0;" + pos + "M\x1b[<0;" + pos + "m");
}

void PtyScreen::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  term_.Resize(cols, rows);
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyScreen::Signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

void PtyScreen::Pump(std::chrono::milliseconds wait) {
  if (master_ < 0) return;
  pollfd p{master_, POLLIN, 0};
  int timeout = static_cast<int>(wait.count());
  char buf[16384];
  while (::poll(&p, 1, timeout) > 0) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<size_t>(n));
    term_.Write(std::string_view(buf, static_cast<size_t>(n)));
    const std::string replies = term_.TakeReplies();
    if (!replies.empty()) Send(replies);
    // Only the first poll waits; later rounds take what is already there and stop when nothing is
    // left.
    timeout = 0;
  }
}

bool PtyScreen::WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!ready()) {
    // The clock is read after ready() failed, so the condition is checked once more after the last
    // Pump, and at least once with a zero deadline.
    if (Clock::now() >= end) return false;
    Pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool PtyScreen::WaitForText(std::string_view text, std::chrono::milliseconds deadline) {
  return WaitFor([&] { return Text().find(text) != std::string::npos; }, deadline);
}

std::optional<int> PtyScreen::WaitExit(std::chrono::milliseconds deadline) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto end = Clock::now() + deadline;
  while (true) {
    // Reading comes before the check, since a program blocked on a full terminal could not exit.
    Pump(std::chrono::milliseconds(10));
    int st;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = st;
      break;
    }
    // On a time-out the program keeps running and status_ stays empty, so the call can be
    // repeated.
    if (Clock::now() >= end) return std::nullopt;
  }
  // The slave end stays open here, so the master never reports the end of
  // output: read until it stays quiet.
  Pump(std::chrono::milliseconds(50));
  return status_;
}

termios PtyScreen::Modes() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

}  // namespace zelvo::testutil
