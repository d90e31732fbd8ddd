// The demo program in a real pseudo-terminal: what it draws, how it answers
// keys and clicks, and that the terminal is given back on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pty_screen.h"

namespace zelvo::tui {
namespace {

using testutil::PtyScreen;

std::vector<std::string> ChildEnv() {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor",
                                  "PATH=/usr/bin:/bin"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

// The terminal is as the shell expects it: main screen, cursor shown,
// mouse, paste and focus reporting off, line editing and echo on.
void ExpectRestored(const PtyScreen& pty) {
  EXPECT_FALSE(pty.screen().AltScreen());
  EXPECT_TRUE(pty.screen().CursorVisible());
  EXPECT_EQ(pty.screen().MouseMode(), 0);
  const std::string& out = pty.Output();
  for (const char* mode : {"2004", "1002", "1006", "1049", "1004"}) {
    const size_t on = out.rfind(std::string("\x1b[?") + mode + "h");
    const size_t off = out.rfind(std::string("\x1b[?") + mode + "l");
    EXPECT_TRUE(off != std::string::npos && (on == std::string::npos || off > on))
        << "mode " << mode << " left on";
  }
  // The user's title was saved before the program set its own, and is back.
  const size_t push = out.find("\x1b[22;0t"), own = out.find("\x1b]2;demo\x1b\\"),
               pop = out.rfind("\x1b[23;0t");
  EXPECT_TRUE(push != std::string::npos && own != std::string::npos && push < own)
      << "title not saved before it was set";
  EXPECT_TRUE(pop != std::string::npos && pop > own) << "title not restored";
  const termios modes = pty.Modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  EXPECT_TRUE(modes.c_lflag & ISIG);
  EXPECT_EQ(pty.Text().find("clicks"), std::string::npos) << pty.Text();
}

class DemoAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Start({ZELVO_TUI_DEMO_APP}, ChildEnv()).ok());
    ASSERT_TRUE(pty_.WaitForText("child: none")) << pty_.Text();
  }

  PtyScreen pty_{80, 24};
};

TEST_F(DemoAppTest, DrawsKeysAndClicksAndQuits) {
  EXPECT_TRUE(pty_.screen().AltScreen());
  EXPECT_FALSE(pty_.screen().CursorVisible());
  EXPECT_EQ(pty_.screen().MouseMode(), 2);                          // cell motion
  EXPECT_NE(pty_.Output().find("\x1b[?1004h"), std::string::npos);  // focus reports asked for

  pty_.Send("x");
  ASSERT_TRUE(pty_.WaitForText("last key: x")) << pty_.Text();
  pty_.Send("é");
  ASSERT_TRUE(pty_.WaitForText("last key: é")) << pty_.Text();
  pty_.Send("\x1bOA");
  ASSERT_TRUE(pty_.WaitForText("last key: up")) << pty_.Text();

  pty_.Click(4, 5);   // on the label
  pty_.Click(0, 4);   // on the border: the zone was marked around the whole box
  pty_.Click(20, 5);  // beside the button
  ASSERT_TRUE(pty_.WaitForText("clicks: 2")) << pty_.Text();
  pty_.Send("\x1b[<65;2;2M");
  ASSERT_TRUE(pty_.WaitForText("last key: wheel down")) << pty_.Text();
  pty_.Send("\x1b[200~pasted\rtext\x1b[201~");
  ASSERT_TRUE(pty_.WaitForText("last key: paste of 11 bytes")) << pty_.Text();

  EXPECT_EQ(pty_.Text(),
            "demo 80x24\n"
            "last key: paste of 11 bytes\n"
            "clicks: 2\n"
            "child: none\n"
            "╭──────────╮\n"
            "│ click me │\n"
            "╰──────────╯");

  pty_.Send("q");
  ASSERT_TRUE(pty_.WaitExit().has_value());
}

TEST_F(DemoAppTest, FollowsWindowSize) {
  pty_.Resize(60, 20);
  ASSERT_TRUE(pty_.WaitForText("demo 60x20")) << pty_.Text();
  pty_.Send("q");
  ASSERT_TRUE(pty_.WaitExit().has_value());
}

TEST(DemoApp, RestoresTheTerminalOnEveryWayOut) {
  struct Case {
    const char* name;
    const char* keys;  // typed, or nullptr to send `signal`
    int signal;
    bool exits;  // ends with status 0 rather than by the signal
  };
  const Case cases[] = {
      {"quit", "q", 0, true},
      {"SIGTERM", nullptr, SIGTERM, false},
      {"SIGHUP", nullptr, SIGHUP, false},
      {"SIGINT", nullptr, SIGINT, false},
      {"SIGQUIT", nullptr, SIGQUIT, false},
      {"SIGPIPE", nullptr, SIGPIPE, false},
      {"SIGUSR1", nullptr, SIGUSR1, false},
      {"SIGUSR2", nullptr, SIGUSR2, false},
      {"SIGALRM", nullptr, SIGALRM, false},
      {"crash", "!", SIGABRT, false},  // the model calls abort()
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyScreen pty(80, 24);
    ASSERT_TRUE(pty.Start({ZELVO_TUI_DEMO_APP}, ChildEnv()).ok());
    ASSERT_TRUE(pty.WaitForText("child: none")) << pty.Text();
    ASSERT_TRUE(pty.screen().AltScreen());
    if (c.keys != nullptr) {
      pty.Send(c.keys);
    } else {
      pty.Signal(c.signal);
    }
    const auto status = pty.WaitExit();
    ASSERT_TRUE(status.has_value());
    if (c.exits) {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
    }
    ExpectRestored(pty);
  }
}

TEST_F(DemoAppTest, ReleasesTheTerminalToAChild) {
  pty_.Send("r");
  ASSERT_TRUE(pty_.WaitForText("child: type a line")) << pty_.Text();
  EXPECT_FALSE(pty_.screen().AltScreen());
  EXPECT_EQ(pty_.screen().MouseMode(), 0);
  EXPECT_TRUE(pty_.Modes().c_lflag & ICANON);

  // The line goes to the child, not to the program.
  pty_.Send("hello\r");
  ASSERT_TRUE(pty_.WaitForText("child: ok")) << pty_.Text();
  EXPECT_TRUE(pty_.screen().AltScreen());
  EXPECT_EQ(pty_.screen().MouseMode(), 2);
  EXPECT_FALSE(pty_.Modes().c_lflag & ICANON);
  EXPECT_NE(pty_.Output().find("got:hello"), std::string::npos);
  EXPECT_NE(pty_.Text().find("last key: none"), std::string::npos) << pty_.Text();

  pty_.Send("z");
  ASSERT_TRUE(pty_.WaitForText("last key: z")) << pty_.Text();
  pty_.Send("q");
  ASSERT_TRUE(pty_.WaitExit().has_value());
  ExpectRestored(pty_);
}

TEST(DemoApp, FailsWithoutATerminal) {
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);  // no controlling terminal either
  const char* argv[] = {ZELVO_TUI_DEMO_APP, nullptr};
  const char* envp[] = {"TERM=xterm", nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attr, const_cast<char**>(argv),
                        const_cast<char**>(envp)),
            0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(err_pipe[1]);
  std::string err;
  char buf[256];
  ssize_t n;
  while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  ::close(err_pipe[0]);
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // The reason after the path depends on the system ("No such device or address").
  EXPECT_EQ(err.rfind("error: open terminal: /dev/tty: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
}  // namespace zelvo::tui
