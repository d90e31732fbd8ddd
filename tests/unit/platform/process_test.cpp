/*
 * Runs real programs through RunProcess and checks what comes back: captured output, error text,
 * exit code, reason for stopping and message. Small shell scripts with known effects serve as the
 * programs, and some print their pid so that a test can look for the process afterwards.
 * RunningChildren counts across the whole program and must be back at 0 once a run has returned.
 * The calls for the end of the program act on that shared set, so their test runs RunProcess in a
 * second thread and ends its child from the first.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/spawn.h"

namespace zelvo::platform {
namespace {

// The "sh" after the script becomes $0, so the first extra argument is $1.
Command sh(std::string script, std::vector<std::string> extra = {}) {
  Command c{.program = "/bin/sh", .args = {"-c", std::move(script), "sh"}};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

TEST(Process, ArgumentsReachTheChildVerbatimWithoutAShell) {
  // The brackets mark where each argument begins and ends, so a split, joined or dropped one would
  // show, even the empty last one.
  RunResult r = RunProcess(
      sh(R"(for a; do printf '[%s]' "$a"; done)", {"two words", "$(echo hi)", "a;b", "'q'", ""}));
  ASSERT_TRUE(r.ok()) << r.error->Message();
  EXPECT_EQ(r.out.view(), "[two words][$(echo hi)][a;b]['q'][]");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(Process, BareNameIsLookedUpOnPath) {
  RunResult r = RunProcess({.program = "sh", .args = {"-c", "echo found"}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out.view(), "found\n");
}

TEST(Process, StandardInputIsTheTextOrTheNullDevice) {
  std::string text = "line one\nline two";
  RunResult given = RunProcess({.program = "/bin/cat", .input = text});
  EXPECT_EQ(given.out.view(), text);
  // Without input the child reads end-of-file at once instead of waiting.
  RunResult none = RunProcess({.program = "/bin/cat"});
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.out.view(), "");
}

TEST(Process, LargeInputOutputAndErrorFlowAtTheSameTime) {
  // Far beyond a pipe's buffer in every direction: reading one stream after
  // the other, or writing all input first, would deadlock.
  std::string big(3 << 20, 'x');
  // tee sends its 3 MiB of input to both outputs, so all three streams are busy together. Standard
  // output comes back whole, while of the 3 MiB on standard error 1048576 bytes are kept.
  RunResult r = RunProcess({.program = "/bin/sh", .args = {"-c", "tee /dev/stderr"}, .input = big});
  ASSERT_TRUE(r.ok()) << r.error->Message();
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_EQ(r.err.size(), size_t{1} << 20) << "standard error is kept up to one MiB";
}

TEST(Process, OutputPastTheLimitIsReadAndDropped) {
  // Without stop_past_max_output the limit only cuts what is kept: 10 bytes stay, the other 999990
  // are read and dropped, and the run still counts as a success.
  RunResult r = RunProcess({.program = "/bin/sh",
                            .args = {"-c", "head -c 1000000 /dev/zero; echo done >&2"},
                            .max_output = 10});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.out.size(), 10u);
  EXPECT_TRUE(r.out_truncated);
  EXPECT_EQ(r.err, "done\n");
}

TEST(Process, ChildThatIgnoresItsInputDoesNotHurtTheCaller) {
  std::string big(1 << 20, 'x');
  // The program exits without reading, so the 1 MiB cannot all be delivered and the write meets a
  // broken pipe. That is no error of the run.
  RunResult r = RunProcess({.program = "/bin/true", .input = big});
  EXPECT_TRUE(r.ok());
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE still pending would strike the caller as soon as it unblocks the signal.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "a broken pipe left a signal behind";
}

TEST(Process, FailuresCarryStatusAndStandardError) {
  struct Case {
    const char* name;
    Command cmd;
    int code;
    std::string error;
    std::string err;
  };
  // An exit code of -1 stands both for death by a signal and for a program that never started;
  // only the message tells them apart.
  Case cases[] = {
      {"exit status", sh("echo oops >&2; exit 3"), 3, "exit status 3", "oops\n"},
      {"signal", sh("kill -9 $$"), -1, "signal: Killed", ""},
      {"not found",
       {.program = "/nonexistent/tool"},
       -1,
       "start /nonexistent/tool: no such file or directory",
       ""},
      {"bare name not found",
       {.program = "zelvo-no-such-tool"},
       -1,
       "start zelvo-no-such-tool: no such file or directory",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunProcess(c.cmd);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->Message(), c.error);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.err, c.err);
  }
}

// The child prints its pid first; after the run it must be gone (reaped, so
// kill finds no such process).
bool gone(const RunResult& r) {
  const std::string_view out = r.out.view();
  // The pid is the first line alone, since zeros from /dev/zero may follow it. Without any output
  // stoi throws.
  const pid_t pid = std::stoi(std::string(out.substr(0, out.find('\n'))));
  // Signal 0 sends nothing and only probes. A child that has ended but was not waited for would
  // still be found, so ESRCH proves the reaping.
  return ::kill(pid, 0) < 0 && errno == ESRCH;
}

TEST(Process, BoundedChildrenAreStoppedAndReaped) {
  using std::chrono::milliseconds;
  std::stop_source cancelled;
  // Stop is requested before the run begins, so that row covers a token that is already cancelled.
  cancelled.request_stop();
  struct Case {
    const char* name;
    Command cmd;
    Stopped stopped;
    std::string error;
  };
  // `exec` keeps the pid that was printed; a signal ignored before exec stays
  // ignored, so "ignores SIGTERM" needs the SIGKILL after the grace period.
  Case cases[] = {
      {"output past the limit",
       {.program = "/bin/sh",
        .args = {"-c", "echo $$; exec cat /dev/zero"},
        .max_output = 4096,
        .stop_past_max_output = true},
       Stopped::kOutputLimit,
       "stopped: output past the limit"},
      {"ignores SIGTERM past the limit",
       {.program = "/bin/sh",
        .args = {"-c", "trap '' TERM; echo $$; exec cat /dev/zero"},
        .max_output = 4096,
        .stop_past_max_output = true,
        .kill_grace = milliseconds(50)},
       Stopped::kOutputLimit,
       "stopped: output past the limit"},
      {"time limit",
       {.program = "/bin/sh",
        .args = {"-c", "echo $$; exec sleep 60"},
        .timeout = milliseconds(100)},
       Stopped::kTimeout,
       "did not finish in 100 ms"},
      {"time limit after closing its output",
       {.program = "/bin/sh",
        .args = {"-c", "echo $$; exec sleep 60 >&- 2>&-"},
        .timeout = milliseconds(1000)},
       Stopped::kTimeout,
       "did not finish in 1 s"},
      {"cancelled",
       {.program = "/bin/sh",
        .args = {"-c", "echo $$; exec sleep 60"},
        .stop = cancelled.get_token()},
       Stopped::kCancelled,
       "stopped: cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the row that closes its output, both pipes reach end-of-file long before the child ends;
    // the time limit must still apply while waiting for the exit.
    RunResult r = RunProcess(c.cmd);
    EXPECT_EQ(r.stopped, c.stopped);
    ASSERT_FALSE(r.ok());
    // Whole seconds are shown as such: 1000 ms reads "1 s", 100 ms stays "100 ms".
    EXPECT_EQ(r.error->Message(), c.error);
    // A run cancelled this early may not have printed a pid to look for.
    if (c.stopped != Stopped::kCancelled) {
      EXPECT_TRUE(gone(r));
    }
    EXPECT_EQ(RunningChildren(), 0);
  }
}

// Five bytes against a limit of 5: reaching the limit is allowed, only going past it stops the
// child.
TEST(Process, OutputWithinTheLimitEndsNormally) {
  RunResult r = RunProcess({.program = "/bin/sh",
                            .args = {"-c", "printf 12345"},
                            .max_output = 5,
                            .stop_past_max_output = true,
                            .timeout = std::chrono::seconds(30)});
  ASSERT_TRUE(r.ok()) << r.error->Message();
  EXPECT_EQ(r.stopped, Stopped::kNo);
  EXPECT_EQ(r.out.view(), "12345");
}

// At the end of the program every child still running goes, whoever owns it.
TEST(Process, ChildrenEndWithTheProgram) {
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string error;
  };
  const Case cases[] = {
      {"terminate", [] { TerminateChildren(std::chrono::seconds(5)); }, "signal: Terminated"},
      {"signal handler", [] { KillChildrenNow(); }, "signal: Killed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    // exec makes sleep the child itself, so the signal hits it directly and no grandchild remains.
    // The loop below waits until the child is counted; ending earlier would find nothing to end
    // and leave join waiting for the full 60 seconds.
    std::thread owner([&] { r = RunProcess(sh("exec sleep 60")); });
    while (RunningChildren() == 0) std::this_thread::yield();
    c.end();
    // The other thread writes `r`, so it may be read only after the join.
    owner.join();
    // The owner saw its child end by the signal and reaped it.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->Message(), c.error);
    EXPECT_EQ(RunningChildren(), 0);
  }
}

TEST(Process, ChildGetsEnvironmentButNoStrayDescriptorsOrBlockedSignals) {
  ::setenv("GPG_TTY", "/dev/pts/42", 1);
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  // The script looks at descriptors 3 to 9 only; a leak outside that range would go unseen.
  ASSERT_LE(leaky, 9);
  // A signal mask is inherited through fork and kept by exec, so without a reset SIGUSR1 would be
  // blocked in the child too.
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old);

  // The last exec turns the shell into grep, so /proc/self is the child itself, and an all-zero
  // SigBlk means that no signal is blocked. A leaked descriptor would add an "open" line before
  // it.
  RunResult r = RunProcess(sh(R"(echo "$GPG_TTY"
for fd in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && echo "open $fd"; done
exec grep SigBlk /proc/self/status)"));

  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(leaky);
  ::unsetenv("GPG_TTY");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.view(), "/dev/pts/42\nSigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace zelvo::platform
