/*
 * Checks the choice and the wording of alerts for new messages. NextFocus keeps track of the
 * window's focus from incoming messages, ChooseAlert combines it with the user's style, and for a
 * desktop alert DesktopNotificationSequence writes the bytes in the protocols that
 * DesktopProtocolFromEnv picked from the environment. The functions are tested one by one with
 * tables of plain values, so no terminal is needed and the real environment is not read.
 */
#include "tui/notify.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zelvo::tui {
namespace {

// The rows pair each of the three styles with each of the three focus states. Only the desktop
// style depends on focus.
TEST(ChooseAlert, ByStyleAndFocus) {
  struct Case {
    const char* name;
    AlertStyle style;
    Focus focus;
    Alert want;
  } cases[] = {
      {"bell, focused", AlertStyle::kBell, Focus::kFocused, Alert::kBell},
      {"bell, unfocused", AlertStyle::kBell, Focus::kUnfocused, Alert::kBell},
      {"bell, unknown", AlertStyle::kBell, Focus::kUnknown, Alert::kBell},
      // The user is looking at the window: the screen tells them already.
      {"desktop, focused", AlertStyle::kDesktop, Focus::kFocused, Alert::kNone},
      {"desktop, unfocused", AlertStyle::kDesktop, Focus::kUnfocused, Alert::kDesktop},
      // A terminal that does not report its focus may be hidden.
      {"desktop, unknown", AlertStyle::kDesktop, Focus::kUnknown, Alert::kDesktop},
      {"off, focused", AlertStyle::kOff, Focus::kFocused, Alert::kNone},
      {"off, unfocused", AlertStyle::kOff, Focus::kUnfocused, Alert::kNone},
      {"off, unknown", AlertStyle::kOff, Focus::kUnknown, Alert::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseAlert(c.style, c.focus), c.want);
  }
}

TEST(NextFocus, FollowsTheReportsOnly) {
  EXPECT_EQ(NextFocus(Focus::kUnknown, Msg(FocusMsg{true})), Focus::kFocused);
  EXPECT_EQ(NextFocus(Focus::kFocused, Msg(FocusMsg{false})), Focus::kUnfocused);
  EXPECT_EQ(NextFocus(Focus::kUnfocused, Msg(FocusMsg{true})), Focus::kFocused);
  // A key press is no sign of focus: the state stays as last reported.
  EXPECT_EQ(NextFocus(Focus::kUnfocused, Msg(KeyMsg{"x"})), Focus::kUnfocused);
  EXPECT_EQ(NextFocus(Focus::kUnknown, Msg(WindowSizeMsg{80, 24})), Focus::kUnknown);
}

TEST(DesktopNotificationSequence, TheSequencesTheTerminalTakes) {
  struct Case {
    const char* name;
    // An empty initializer stands for the defaults, which are both sequences and no tmux wrapping.
    DesktopProtocol protocol;
    std::string title, body;
    // OSC 777 comes first and keeps title and body as separate fields; OSC 9 joins them with a
    // colon. Under tmux each sequence gets a wrapper of its own, whose closing ESC is not doubled.
    // In the title "a;b\x1b\\c\x07" the semicolon, ESC and BEL go and "ab\\c" remains. The body
    // keeps its semicolon, being the last field, and its newline becomes a space.
    std::string want;
  } cases[] = {
      {"both",
       {},
       "zelvo",
       "2 new messages",
       "\x1b]777;notify;zelvo;2 new messages\x1b\\\x1b]9;zelvo: 2 new messages\x1b\\"},
      {"OSC 777 alone",
       {.osc777 = true, .osc9 = false},
       "zelvo",
       "1 new message",
       "\x1b]777;notify;zelvo;1 new message\x1b\\"},
      {"OSC 9 alone",
       {.osc777 = false, .osc9 = true},
       "zelvo",
       "1 new message",
       "\x1b]9;zelvo: 1 new message\x1b\\"},
      // tmux passes a sequence on when it comes wrapped, every ESC doubled.
      {"through tmux",
       {.osc777 = true, .osc9 = true, .tmux = true},
       "z",
       "b",
       "\x1bPtmux;\x1b\x1b]777;notify;z;b\x1b\x1b\\\x1b\\"
       "\x1bPtmux;\x1b\x1b]9;z: b\x1b\x1b\\\x1b\\"},
      // Nothing in the texts can end the sequence or add a field to it.
      {"control characters and separators",
       {},
       "a;b\x1b\\c\x07",
       "d\x1b]2;x\ne\xc2\x9c",
       "\x1b]777;notify;ab\\c;d]2;x e\x1b\\\x1b]9;ab\\c: d]2;x e\x1b\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopNotificationSequence(c.protocol, c.title, c.body), c.want);
  }
}

TEST(DesktopProtocolFromEnv, OneSequenceForAKnownTerminalBothOtherwise) {
  struct Case {
    const char* name;
    // The complete environment for the row: a name that is absent here counts as unset. TMUX
    // outranks the terminal's own name, so iTerm.app alone gives OSC 9 but gives both inside tmux,
    // and an empty TMUX counts as not being in tmux.
    std::map<std::string, std::string> env;
    bool osc777, osc9, tmux;
  } cases[] = {
      {"unknown terminal", {{"TERM", "xterm-256color"}}, true, true, false},
      {"nothing set", {}, true, true, false},
      {"iTerm2", {{"TERM_PROGRAM", "iTerm.app"}}, false, true, false},
      {"kitty", {{"TERM", "xterm-kitty"}}, false, true, false},
      {"kitty by its window", {{"KITTY_WINDOW_ID", "1"}}, false, true, false},
      {"foot", {{"TERM", "foot-extra"}}, true, false, false},
      {"urxvt", {{"TERM", "rxvt-unicode-256color"}}, true, false, false},
      {"WezTerm", {{"TERM_PROGRAM", "WezTerm"}}, true, false, false},
      {"a VTE terminal", {{"VTE_VERSION", "7006"}}, true, false, false},
      // Inside tmux the terminal outside is unknown: both, wrapped.
      {"tmux", {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM_PROGRAM", "tmux"}}, true, true, true},
      {"tmux in iTerm2",
       {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM_PROGRAM", "iTerm.app"}},
       true,
       true,
       true},
      {"empty TMUX", {{"TMUX", ""}, {"TERM", "foot"}}, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Behaves like getenv, with nullptr for a missing name, so unset and empty stay distinct. The
    // returned pointer belongs to the row's map, which outlives the call.
    const DesktopProtocol p = DesktopProtocolFromEnv([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(p.osc777, c.osc777);
    EXPECT_EQ(p.osc9, c.osc9);
    EXPECT_EQ(p.tmux, c.tmux);
  }
}

}  // namespace
}  // namespace zelvo::tui
