/*
 * Runs CopyToClipboard against shell scripts that stand in for the clipboard tools. The fixture
 * makes a temporary directory the whole PATH, so only scripts added by a test can be found, and
 * each one leaves its input and arguments in files for the test to read. Display variables and
 * terminal output are replaced through ClipboardOptions. The tests cover the choice of tool, the
 * fallback to an OSC 52 terminal sequence, error messages, time limits and the exact form of that
 * sequence.
 */
#include "platform/clipboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

// A missing file gives an empty string, so callers that must tell the two apart check that the
// file exists.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fake clipboard tools in a temporary directory that becomes PATH. Each tool
// records its arguments and standard input beside itself.
class ClipboardTest : public ::testing::Test {
 protected:
  // PATH belongs to the whole process, and the pointer from getenv may not survive setenv, so the
  // old value is copied before the change.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    ::setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // The script calls /bin/cat by its full path because PATH holds only the fake tools. It reads
  // its input to the end and records its arguments before extra runs, so both records exist even
  // when extra makes the tool fail.
  void AddTool(const std::string& name, const std::string& extra = "") {
    const fs::path p = dir_ / name;
    // The temporary stream closes at the end of this statement; a script still open for writing
    // could not be executed.
    std::ofstream(p) << "#!/bin/sh\n"
                     << "/bin/cat > \"$0.in\"\n"
                     << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                     << extra;
    fs::permissions(p, fs::perms::owner_all);
  }
  // The shell creates the .in file before cat starts, so this holds even for a tool that was given
  // no text.
  bool Ran(const std::string& name) const { return fs::exists(dir_ / (name + ".in")); }
  std::string Input(const std::string& name) const { return ReadFile(dir_ / (name + ".in")); }
  std::string Args(const std::string& name) const { return ReadFile(dir_ / (name + ".args")); }

  // The environment map is copied into the lambda, but the terminal writer captures the fixture,
  // so the options must not outlive the test. A name mapped to "" is returned as set but empty,
  // which differs from a missing one.
  ClipboardOptions Options(std::map<std::string, std::string> env) {
    ClipboardOptions o;
    o.getenv = [env](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    o.write_terminal = [this](std::string_view seq) {
      terminal_ += seq;
      return Ok();
    };
    return o;
  }

  testutil::TempDir tmp_{"zelvo-clip-test"};
  // Initialised from tmp_, which therefore has to be declared first.
  fs::path dir_ = tmp_.path();
  std::string old_path_;
  std::string terminal_;
};

TEST_F(ClipboardTest, PicksTheFirstAvailableToolForTheDisplay) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> tools;
    std::string used;  // tool name, or "osc52"
    std::string args;
  };
  const std::vector<Case> cases = {
      {"x11 prefers xclip",
       {{"DISPLAY", ":0"}},
       {"xclip", "xsel"},
       "xclip",
       "-selection\nclipboard\n"},
      {"x11 without xclip uses xsel",
       {{"DISPLAY", ":0"}},
       {"xsel"},
       "xsel",
       "--clipboard\n--input\n"},
      {"wayland first",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"wl-copy", "xclip"},
       "wl-copy",
       ""},
      {"wayland without wl-copy",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       {"xclip"},
       "xclip",
       "-selection\nclipboard\n"},
      {"empty display counts as none", {{"DISPLAY", ""}}, {"xclip"}, "osc52", ""},
      {"no display: terminal even with xclip", {}, {"xclip", "xsel", "wl-copy"}, "osc52", ""},
      {"pbcopy needs no display", {}, {"pbcopy"}, "pbcopy", ""},
      {"no tool at all", {{"DISPLAY", ":0"}}, {}, "osc52", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the scripts and records of the case before, which would otherwise be found again.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    terminal_.clear();
    for (const std::string& t : c.tools) AddTool(t);

    const Status st = CopyToClipboard("héllo\nworld", Options(c.env));
    ASSERT_TRUE(st.ok()) << st.error().Message();
    for (const std::string& t : c.tools) {
      // "osc52" matches no tool name, so in those cases every tool present must have stayed
      // unused.
      EXPECT_EQ(Ran(t), t == c.used) << t;
    }
    if (c.used == "osc52") {
      EXPECT_EQ(terminal_, Osc52Sequence("héllo\nworld"));
    } else {
      EXPECT_EQ(terminal_, "");
      EXPECT_EQ(Input(c.used), "héllo\nworld");
      EXPECT_EQ(Args(c.used), c.args);
    }
  }
}

TEST_F(ClipboardTest, PassesLargeTextWhole) {
  AddTool("xclip");
  // Numbered lines make a lost, repeated or swapped piece visible, and the multi-byte characters
  // show any damage where the text is split between writes.
  std::string text;
  for (int i = 0; text.size() < 300 * 1024; ++i)
    text += "line " + std::to_string(i) + " ✓ ünïcode\n";
  ASSERT_TRUE(CopyToClipboard(text, Options({{"DISPLAY", ":0"}})).ok());
  EXPECT_EQ(Input("xclip"), text);
}

TEST_F(ClipboardTest, FailingToolFallsBackToTheTerminalAndReportsItsError) {
  // The '"'"' part closes the shell's single quotes, adds a quoted apostrophe and opens them
  // again, so the tool prints "Can't".
  AddTool("xclip", "echo 'Error: Can'\"'\"'t open display: :0' >&2\nexit 1\n");
  ClipboardOptions opts = Options({{"DISPLAY", ":0"}});
  ASSERT_TRUE(CopyToClipboard("abc", opts).ok());
  EXPECT_EQ(terminal_, Osc52Sequence("abc"));

  // With the terminal failing too, the tool's error is the one reported, with the tool's name in
  // front.
  opts.write_terminal = [](std::string_view) -> Status { return Error("open /dev/tty: gone"); };
  const Status st = CopyToClipboard("abc", opts);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "xclip: Error: Can't open display: :0");
}

// A tool that never reads, or never ends, is ended at its time limit; the
// copy says so, and no tool process is left.
TEST_F(ClipboardTest, AHangingToolIsEndedAtItsLimit) {
  // The first script never reads its input; the second reads it all and then hangs. exec keeps the
  // process number, so the one written to the file is that of the sleeping process.
  for (const char* body : {"echo $$ > \"$0.pid\"\nexec /bin/sleep 30\n",
                           "echo $$ > \"$0.pid\"\n/bin/cat >/dev/null\nexec /bin/sleep 30\n"}) {
    SCOPED_TRACE(body);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    const fs::path p = dir_ / "xclip";
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    terminal_.clear();
    ClipboardOptions opts = Options({{"DISPLAY", ":0"}});
    opts.tool_limit = std::chrono::seconds(1);
    // More than a pipe holds, so a tool that never reads blocks the writer.
    const std::string text(200 * 1024, 'x');
    const Status st = CopyToClipboard(text, opts);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message(), "xclip did not finish in 1 s");
    EXPECT_EQ(terminal_, "") << "the terminal is not asked as well";
    const pid_t pid = std::atoi(ReadFile(dir_ / "xclip.pid").c_str());
    // An unreadable number becomes 0, and kill with 0 would address the test's own process group.
    ASSERT_GT(pid, 0);
    // Signal 0 only asks whether the process exists. One that has ended but was not waited for
    // still counts, so the tool must have been reaped as well.
    EXPECT_NE(::kill(pid, 0), 0) << "the tool is gone";
  }
}

TEST_F(ClipboardTest, TerminalErrorWhenNoToolRan) {
  ClipboardOptions opts = Options({});
  opts.write_terminal = [](std::string_view) -> Status { return Error("open /dev/tty: gone"); };
  const Status st = CopyToClipboard("abc", opts);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(), "open /dev/tty: gone");
}

// xclip and xsel leave a child behind that serves the selection and keeps the
// descriptors it inherited; the copy must not wait for that child.
TEST_F(ClipboardTest, DoesNotWaitForTheToolsBackgroundChild) {
  // The child sleeps for 30 s and holds the inherited descriptors, so a copy that waited for them
  // to close would miss the 20 s limit below.
  AddTool("xclip", "/bin/sleep 30 &\necho $! > \"$0.pid\"\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(CopyToClipboard("abc", Options({{"DISPLAY", ":0"}})).ok());
  const auto took = std::chrono::steady_clock::now() - start;
  const int pid = std::atoi(ReadFile(dir_ / "xclip.pid").c_str());
  // Ends the child now, so it does not outlive the test by half a minute.
  if (pid > 0) ::kill(pid, SIGTERM);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(Input("xclip"), "abc");
}

// The plain sequence everywhere, inside tmux too: tmux's default hands it on,
// and drops the passthrough form.
TEST(Osc52, Sequence) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The lengths cover each base64 ending: one byte over a group of three gives "==", two give "=",
  // none gives no padding. The binary case states its length because the zero byte would otherwise
  // end the string; ff 00 10 encodes to "/wAQ".
  const Case cases[] = {
      {"", "\x1b]52;c;\a"},
      {"a", "\x1b]52;c;YQ==\a"},
      {"ab", "\x1b]52;c;YWI=\a"},
      {"abc", "\x1b]52;c;YWJj\a"},
      {"hello", "\x1b]52;c;aGVsbG8=\a"},
      {std::string("\xff\x00\x10", 3), "\x1b]52;c;/wAQ\a"},
  };
  for (const Case& c : cases) {
    // Leaves out the leading escape byte, so a printed trace does not start a terminal sequence.
    SCOPED_TRACE(c.want.substr(1));
    EXPECT_EQ(Osc52Sequence(c.text), c.want);
  }
}

}  // namespace
}  // namespace zelvo::platform
