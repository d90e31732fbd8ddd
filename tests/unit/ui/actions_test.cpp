/*
 * Drives an ActionBar with key messages and checks the result and focus after each one, then
 * checks how the bar and its labels are drawn. HandleKey both moves the focus and reports whether
 * the key was used and which button was pressed, so a caller needs the result as well as the bar's
 * state. View marks each button as a zone, and a Scan of the output makes its bounds available by
 * id. The drawing tests require that moving the focus leaves the width unchanged, so the buttons
 * stay where they were.
 */
#include "ui/actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/color.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/styles/theme.h"

namespace zelvo::ui {
namespace {

// The first string of each entry serves twice: HandleKey returns it when the button is pressed,
// and View uses it as the zone id. The upper-case R goes with a lower-case label on purpose, as
// hotkeys match either case.
ActionBar threeButtons() {
  return ActionBar{{
      {"t-compose", "compose", U'c', styles::Muted},
      {"t-refresh", "refresh", U'R', styles::Muted},
      {"t-settings", "settings", U's', styles::Muted},
  }};
}

TEST(ActionBarTest, KeysWalkEnterAndLeaveTheBar) {
  struct Step {
    const char* key;
    // Whether the bar used the key, then the id of the pressed button, empty when none was
    // pressed.
    ActionKeyResult result;
    int focus;  // after the key; -1 means inactive
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const ActionKeyResult used{true, ""};
  const ActionKeyResult unused{false, ""};
  // An unused key can still change the bar: "down", "up", "j" and "k" drop the focus and are
  // reported as unused, so that the caller can act on them, while "x" is unused and keeps the
  // focus. Tab leaves past either end instead of wrapping round, but the arrows and h/l stop
  // there.
  const Case cases[] = {
      {"tab walks in and out",
       {{"tab", used, 0}, {"tab", used, 1}, {"tab", used, 2}, {"tab", used, -1}}},
      {"shift+tab enters at the end and leaves at the start",
       {{"shift+tab", used, 2},
        {"shift+tab", used, 1},
        {"shift+tab", used, 0},
        {"shift+tab", used, -1}}},
      {"shift+tab then tab leaves", {{"shift+tab", used, 2}, {"tab", used, -1}}},
      {"inactive bar ignores movement and enter",
       {{"right", unused, -1},
        {"l", unused, -1},
        {"enter", unused, -1},
        {" ", unused, -1},
        {"esc", unused, -1},
        {"down", unused, -1}}},
      {"right and l stop at the last button",
       {{"shift+tab", used, 2}, {"right", used, 2}, {"l", used, 2}}},
      {"left and h stop at the first button",
       {{"tab", used, 0}, {"left", used, 0}, {"h", used, 0}, {"l", used, 1}, {"h", used, 0}}},
      {"enter and space press the focused button without leaving",
       {{"tab", used, 0},
        {"l", used, 1},
        {"enter", {true, "t-refresh"}, 1},
        {" ", {true, "t-refresh"}, 1}}},
      {"esc leaves", {{"tab", used, 0}, {"esc", used, -1}}},
      {"list keys leave unhandled",
       {{"tab", used, 0},
        {"down", unused, -1},
        {"tab", used, 0},
        {"up", unused, -1},
        {"tab", used, 0},
        {"j", unused, -1},
        {"tab", used, 0},
        {"k", unused, -1}}},
      {"other keys keep the focus", {{"tab", used, 0}, {"x", unused, 0}, {"q", unused, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bar for each case, while the focus carries over from step to step within it.
    ActionBar bar = threeButtons();
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.key);
      EXPECT_EQ(bar.HandleKey(tui::KeyMsg{s.key}), s.result);
      EXPECT_EQ(bar.Active() ? bar.Focus : -1, s.focus);
      if (!bar.Active()) {
        // Leaving must also reset the index, so that no old position remains while the bar is
        // inactive.
        EXPECT_EQ(bar.Focus, -1);
      }
    }
  }
}

// With no buttons even tab is reported as unused, which leaves it free for the caller.
TEST(ActionBarTest, EmptyBarDoesNothing) {
  ActionBar bar;
  for (const char* key : {"tab", "shift+tab", "enter", "right", "esc"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(bar.HandleKey(tui::KeyMsg{key}), (ActionKeyResult{false, ""}));
    EXPECT_FALSE(bar.Active());
  }
  bar.FocusFirst();
  EXPECT_FALSE(bar.Active());
  EXPECT_EQ(bar.View(), "");
}

TEST(ActionBarTest, FocusFirstAndBlur) {
  ActionBar bar = threeButtons();
  bar.FocusFirst();
  EXPECT_TRUE(bar.Active());
  EXPECT_EQ(bar.Focus, 0);
  bar.Blur();
  EXPECT_FALSE(bar.Active());
  EXPECT_EQ(bar.Focus, -1);
}

TEST(ActionBarTest, ViewMarksEveryButtonAndNeverShifts) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  ActionBar bar = threeButtons();
  // Scan has to come before StripAnsi: it reads the zone markers, which are themselves escape
  // sequences.
  const std::string idle = tui::StripAnsi(tui::zone::Scan(bar.View()));
  EXPECT_EQ(idle, "[ compose ] [ refresh ] [ settings ]");
  const auto compose = tui::zone::Get("t-compose");
  const auto settings = tui::zone::Get("t-settings");
  ASSERT_TRUE(compose.has_value());
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(*compose, (tui::zone::Bounds{0, 0, 10, 0}));
  // Two buttons of 11 cells, each followed by a space: 2 * 12 = 24.
  EXPECT_EQ(settings->x0, 24);

  bar.HandleKey(tui::KeyMsg{"tab"});
  bar.HandleKey(tui::KeyMsg{"tab"});
  const std::string focused = tui::StripAnsi(tui::zone::Scan(bar.View()));
  EXPECT_EQ(focused, "[ compose ] \u25b8 refresh   [ settings ]");
  EXPECT_EQ(tui::Width(focused), tui::Width(idle));
}

TEST(HotkeyBracketTest, FocusedAndPlainFormsAreEquallyWide) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  // A hotkey of zero stands for a label without one and must give the same layout.
  for (char32_t hotkey : {U'r', char32_t{0}}) {
    // The cast prints the code as a number, since C++20 has no narrow stream output for char32_t.
    SCOPED_TRACE(static_cast<int>(hotkey));
    const std::string plain =
        tui::StripAnsi(HotkeyBracket("restart login", hotkey, false, styles::Muted));
    const std::string focused =
        tui::StripAnsi(HotkeyBracket("restart login", hotkey, true, styles::Muted));
    EXPECT_EQ(plain, "[ restart login ]");
    EXPECT_EQ(focused, "\u25b8 restart login  ");
    EXPECT_EQ(tui::Width(plain), tui::Width(focused));
  }
}

TEST(HighlightHotkeyTest, StylesTheFirstMatchingLetterApart) {
  // Distinct foregrounds make the pieces visible in the rendered text.
  tui::ScopedColorProfile profile(tui::ColorProfile::kANSI16);
  const tui::Style base = tui::Style().Foreground("#0000ff");
  const tui::Style hot = tui::Style().Foreground("#ff0000");
  struct Case {
    const char* label;
    char32_t hotkey;
    std::vector<std::pair<std::string, bool>> pieces;  // text, hot
  };
  // Only the first match is styled, and the label keeps its own case: U'R' picks the "r" of
  // "refresh", and U'm' only the first m in "unmute". Without a match the whole label is in the
  // base style. The last case needs case folding beyond ASCII.
  const Case cases[] = {
      {"settings", U's', {{"s", true}, {"ettings", false}}},
      {"refresh", U'R', {{"r", true}, {"efresh", false}}},
      {"copy", U'x', {{"copy", false}}},
      {"mute", U'e', {{"mut", false}, {"e", true}}},
      {"unmute", U'm', {{"un", false}, {"m", true}, {"ute", false}}},
      {"\u00e9t\u00e9", U'\u00c9', {{"\u00e9", true}, {"t\u00e9", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string want;
    // Every piece is rendered by itself, so the comparison also fixes where one style ends and the
    // next begins.
    for (const auto& [text, is_hot] : c.pieces) want += (is_hot ? hot : base).Render(text);
    EXPECT_EQ(highlightHotkey(c.label, c.hotkey, base, hot), want);
  }
}

}  // namespace
}  // namespace zelvo::ui
