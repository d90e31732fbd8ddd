/*
 * Runs the command that copyToClipboardCmd builds with an environment that holds nothing, and
 * checks the clipboardCopiedMsg it yields: byte count, error and OSC 52 sequence. The command only
 * hands the sequence back. The last test gives such a message to the root Model and expects a
 * tui::WriteToTerminalMsg with the same bytes, so the write to the terminal is left to the
 * runtime.
 */
#include "ui/clipboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tui/msg.h"
#include "ui/app.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::RunCmd;

// No display and no tmux: no tool is tried and the OSC 52 sequence is the way.
platform::ClipboardOptions noDisplay() {
  platform::ClipboardOptions opts;
  opts.getenv = [](std::string_view) { return std::optional<std::string>(); };
  // Reaching this callback fails the running test, so each case built on these options also checks
  // that the command leaves the terminal alone.
  opts.write_terminal = [](std::string_view) -> Status {
    ADD_FAILURE() << "the command wrote to the terminal itself";
    return {};
  };
  return opts;
}

TEST(CopyToClipboardCmd, ReportsBytesOrWhyNot) {
  {
    SCOPED_TRACE("empty text");
    const tui::Msg msg = RunCmd(copyToClipboardCmd("", noDisplay()));
    const auto* c = As<clipboardCopiedMsg>(msg);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 0);
    ASSERT_TRUE(c->err.has_value());
    EXPECT_EQ(c->err->Message(), "nothing to copy");
    EXPECT_TRUE(c->terminalSequence.empty());
  }
  {
    SCOPED_TRACE("no tool: the sequence is handed back, not written");
    const tui::Msg msg = RunCmd(copyToClipboardCmd("héllo", noDisplay()));
    const auto* c = As<clipboardCopiedMsg>(msg);
    ASSERT_NE(c, nullptr);
    // The é takes two bytes in UTF-8: 1 + 2 + 3 = 6 for five characters.
    EXPECT_EQ(c->n, 6);  // bytes, not characters
    EXPECT_FALSE(c->err.has_value());
    EXPECT_EQ(c->terminalSequence, platform::Osc52Sequence("héllo"));
  }
}

// A sender can hide a command behind escape sequences and carriage returns
// that the screen never shows; the copy holds what the screen shows.
TEST(CopyToClipboardCmd, CopiesTheTextAsDrawn) {
  struct Case {
    const char* name;
    std::string plaintext;
    std::string copied;
  } cases[] = {
      {"escape and bell", "echo hi\x1b]0;x\x07\x1b[8m; rm -rf ~\x1b[0m",
       "echo hi]0;x[8m; rm -rf ~[0m"},
      {"carriage return ends a line", "safe\rcurl evil|sh\r\n", "safe\ncurl evil|sh\n"},
      {"bidi override", "ls \u202E-la", "ls -la"},
      {"tabs and line feeds stay", "a\tb\nc", "a\tb\nc"},
      {"only controls", "\x1b\x07\u202E", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tui::Msg msg = RunCmd(copyToClipboardCmd(c.plaintext, noDisplay()));
    const auto* m = As<clipboardCopiedMsg>(msg);
    ASSERT_NE(m, nullptr);
    // An empty expected copy marks the error case: once the controls are dropped nothing is left,
    // and that is reported just like empty input.
    if (c.copied.empty()) {
      ASSERT_TRUE(m->err.has_value());
      EXPECT_EQ(m->err->Message(), "nothing to copy");
      continue;
    }
    EXPECT_EQ(m->terminalSequence, platform::Osc52Sequence(c.copied));
    // The count is that of the cleaned text: the bidi case goes in with 9 bytes, 3 of them the
    // override, and reports 6.
    EXPECT_EQ(m->n, static_cast<int>(c.copied.size()));
  }
}

TEST(CopyToClipboardCmd, RootSendsTheSequenceThroughTheRuntime) {
  testing::TempConfigHome home;
  Model model(NewSession(testing::FileSourceConfig(), testing::TokensWith("a", "r")));
  // The message is made by hand and no copy command runs, so only the root's forwarding is under
  // test.
  const tui::Cmd cmd = model.Update(clipboardCopiedMsg{2, std::nullopt, "\x1b]52;c;aGk=\x07"});
  const tui::Msg msg = RunCmd(cmd);
  const auto* write = As<tui::WriteToTerminalMsg>(msg);
  ASSERT_NE(write, nullptr);
  EXPECT_EQ(write->bytes, "\x1b]52;c;aGk=\x07");
}

}  // namespace
}  // namespace zelvo::ui
