/*
 * Feeds key and wheel messages, content and size changes into a Viewport, then compares its
 * offset, position queries and rendered text. The scroll tests share one rule: the offset runs
 * from 0 to the line count less the visible rows, and every move or change of content is held
 * inside that range. The rendering test adds that each row is cut or padded to the full width in
 * terminal cells.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/color.h"
#include "tui/widgets/viewport.h"
#include "tui/width.h"

namespace zelvo::tui {
namespace {

// Puts newlines between the numbers and none at the end, so the result has exactly n lines: 3
// gives "0\n1\n2".
std::string Numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i > 0 ? "\n" : "") + std::to_string(i);
  return s;
}

TEST(Viewport, KeysAndWheelScroll) {
  struct Case {
    const char* name;
    int start;
    std::vector<Msg> msgs;
    int want;
  };
  const MouseMsg wheel_down{0, 0, MouseButton::WheelDown, MouseAction::Press};
  const MouseMsg wheel_up{0, 0, MouseButton::WheelUp, MouseAction::Press};
  const MouseMsg click{0, 0, MouseButton::Left, MouseAction::Release};
  const std::vector<Case> cases = {
      {"down and j", 0, {KeyMsg{"down"}, KeyMsg{"j"}}, 2},
      {"up and k", 5, {KeyMsg{"up"}, KeyMsg{"k"}}, 3},
      {"up stops at the top", 0, {KeyMsg{"up"}}, 0},
      {"page down: pgdown, f, space", 0, {KeyMsg{"pgdown"}, KeyMsg{"f"}, KeyMsg{" "}}, 30},
      {"page up: pgup, b", 50, {KeyMsg{"pgup"}, KeyMsg{"b"}}, 30},
      {"half pages", 20, {KeyMsg{"ctrl+d"}, KeyMsg{"ctrl+d"}, KeyMsg{"ctrl+u"}}, 25},
      {"page down stops at the bottom", 85, {KeyMsg{"pgdown"}}, 90},
      {"wheel moves three lines", 10, {wheel_down, wheel_down, wheel_up}, 13},
      {"other keys and clicks do nothing", 10, {KeyMsg{"G"}, KeyMsg{"g"}, KeyMsg{"u"}, click}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Viewport vp(20, 10);
    vp.SetContent(Numbered(100));
    vp.SetYOffset(c.start);
    // Scrolling is complete when Update returns, so no message here may yield a follow-up command.
    // With 100 lines and 10 rows the offset ends at 90, which is where page down from 85 stops.
    for (const Msg& m : c.msgs) EXPECT_FALSE(vp.Update(m));
    EXPECT_EQ(vp.YOffset(), c.want);
  }
}

TEST(Viewport, Position) {
  Viewport vp(20, 10);
  vp.SetContent(Numbered(30));
  EXPECT_TRUE(vp.AtTop());
  EXPECT_FALSE(vp.AtBottom());
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 0.0);
  vp.LineDown(10);
  // 10 of the 20 possible steps.
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 0.5);
  vp.GotoBottom();
  EXPECT_EQ(vp.YOffset(), 20);
  EXPECT_TRUE(vp.AtBottom());
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 1.0);
  EXPECT_EQ(vp.VisibleLineCount(), 10);
  vp.SetContent(Numbered(12));  // shorter content keeps the offset in range
  EXPECT_EQ(vp.YOffset(), 2);
  vp.GotoTop();
  EXPECT_TRUE(vp.AtTop());
  vp.SetContent("short");
  EXPECT_TRUE(vp.AtTop() && vp.AtBottom());
  // Content that fits has no scroll range, so it counts as fully scrolled.
  EXPECT_DOUBLE_EQ(vp.ScrollPercent(), 1.0);
  vp.SetHeight(0);
  EXPECT_EQ(vp.View(), "");
}

TEST(Viewport, ViewIsTheVisibleWindowCutAndPadded) {
  ScopedColorProfile plain(ColorProfile::kNone);
  Viewport vp(6, 4);
  vp.SetContent("one\n\x1b[1mbold text\x1b[0m\n日本語です\nfour\nfive");
  EXPECT_EQ(vp.View(), "one   \n\x1b[1mbold t\x1b[0m\n日本語\nfour  ");
  vp.LineDown(3);  // no further than the last line at the bottom
  EXPECT_EQ(vp.YOffset(), 1);
  EXPECT_EQ(vp.View(), "\x1b[1mbold t\x1b[0m\n日本語\nfour  \nfive  ");
  vp.SetWidth(3);
  vp.SetHeight(2);
  // 日 fills two of the three cells and 本 would need two more, so a space pads the row.
  EXPECT_EQ(vp.View(), "\x1b[1mbol\x1b[0m\n日 ");
  vp.SetHeight(3);
  vp.SetContent("a\nb");
  EXPECT_EQ(vp.View(), "a  \nb  \n   ");

  // A frame style takes its columns and rows from the size.
  Viewport framed(8, 4);
  framed.SetStyle(Style().Border(NormalBorder()));
  framed.SetContent("abcdefgh\nb\nc");
  EXPECT_EQ(framed.View(), "┌──────┐\n│abcdef│\n│b     │\n└──────┘");
  framed.LineDown(1);
  // The border leaves 4 - 2 = 2 rows for three lines, so one step is possible.
  EXPECT_EQ(framed.YOffset(), 1);
}

}  // namespace
}  // namespace zelvo::tui
