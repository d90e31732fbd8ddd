/*
 * Runs a list cursor, a selected Index with a scroll Offset, through tables of moves, jumps and
 * key presses and compares the resulting pair with the expected one. The key tests go through the
 * bindings of DefaultListKeys and also check the result that tells the caller what the key meant.
 * Row count and window height are passed in with the calls, so the cursor has to correct itself
 * whenever they no longer suit its position.
 */
#include "ui/nav.h"

#include <gtest/gtest.h>

namespace zelvo::ui {
namespace {

TEST(CursorTest, MoveAndJumpKeepTheSelectionVisible) {
  struct Case {
    const char* name;
    Cursor start;
    enum { kMove, kJump } op;
    int arg, count, visible;
    Cursor want;
  };
  // The window shows rows Offset to Offset + visible - 1. With 10 visible rows, moving from 9 to
  // 10 needs offset 10 - 10 + 1 = 1. The largest offset is count - visible, here 25 - 10 = 15, so
  // {20, 20} is pulled in to {20, 15}. A list of 3 rows fits the window, so index 7 becomes 2 and
  // the offset 0. A visible count below 1 acts as a window of one row, where the offset equals the
  // index.
  const Case cases[] = {
      {"move on empty list resets", {7, 3}, Case::kMove, 1, 0, 10, {0, 0}},
      {"jump on empty list resets", {7, 3}, Case::kJump, 4, 0, 10, {0, 0}},
      {"negative count resets", {2, 1}, Case::kMove, 1, -1, 10, {0, 0}},
      {"up on first row stays", {0, 0}, Case::kMove, -1, 25, 10, {0, 0}},
      {"down on last row stays", {24, 15}, Case::kMove, 1, 25, 10, {24, 15}},
      {"down past the window scrolls one", {9, 0}, Case::kMove, 1, 25, 10, {10, 1}},
      {"up above the window scrolls back", {5, 5}, Case::kMove, -1, 25, 10, {4, 4}},
      {"no wrap past the end", {20, 11}, Case::kMove, 100, 25, 10, {24, 15}},
      {"short list never scrolls", {0, 0}, Case::kJump, 4, 5, 10, {4, 0}},
      {"visible 0 shows only the selection", {0, 0}, Case::kMove, 3, 25, 0, {3, 3}},
      {"negative visible acts as 1", {3, 3}, Case::kMove, -1, 25, -7, {2, 2}},
      {"jump re-clamps a shrunken list", {7, 5}, Case::kJump, 7, 3, 10, {2, 0}},
      {"jump below 0 selects the first", {4, 2}, Case::kJump, -9, 25, 10, {0, 0}},
      {"offset beyond the largest is pulled in", {20, 20}, Case::kJump, 20, 25, 10, {20, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor cur = c.start;
    if (c.op == Case::kMove) {
      cur.Move(c.arg, c.count, c.visible);
    } else {
      cur.Jump(c.arg, c.count, c.visible);
    }
    EXPECT_EQ(cur.Index, c.want.Index);
    EXPECT_EQ(cur.Offset, c.want.Offset);
  }
}

TEST(CursorTest, HandleKeyMovesAndReports) {
  const ListKeys keys = DefaultListKeys();
  struct Case {
    const char* key;
    Cursor start;
    int count;
    Cursor want;
    ListKeyResult result;
  };
  // The first flag says that the cursor took the key, even if nothing moved, as with "up" on row
  // 0. The second asks to open the selection and the third to go back.
  const ListKeyResult moved{true, false, false};
  const ListKeyResult open{true, true, false};
  const ListKeyResult back{true, false, true};
  const ListKeyResult none{false, false, false};
  // A page is the full window of 10 rows, so "pgdown" goes from 0 to 10 and scrolls by one.
  // "enter" reports open even on an empty list, so the result alone does not promise that a row is
  // selected. The refresh and quit keys give none and leave the cursor as it was, and "J" shows
  // that case matters.
  const Case cases[] = {
      {"pgdown", {0, 0}, 25, {10, 1}, moved}, {"ctrl+d", {0, 0}, 25, {10, 1}, moved},
      {"pgup", {10, 1}, 25, {0, 0}, moved},   {"ctrl+u", {10, 1}, 25, {0, 0}, moved},
      {"G", {0, 0}, 25, {24, 15}, moved},     {"end", {0, 0}, 25, {24, 15}, moved},
      {"g", {24, 15}, 25, {0, 0}, moved},     {"home", {24, 15}, 25, {0, 0}, moved},
      {"down", {0, 0}, 25, {1, 0}, moved},    {"j", {0, 0}, 25, {1, 0}, moved},
      {"up", {0, 0}, 25, {0, 0}, moved},      {"k", {3, 0}, 25, {2, 0}, moved},
      {"down", {0, 0}, 0, {0, 0}, moved},     {"enter", {0, 0}, 0, {0, 0}, open},
      {"right", {2, 0}, 25, {2, 0}, open},    {"l", {2, 0}, 25, {2, 0}, open},
      {"esc", {2, 0}, 25, {2, 0}, back},      {"backspace", {2, 0}, 25, {2, 0}, back},
      {"left", {2, 0}, 25, {2, 0}, back},     {"h", {2, 0}, 25, {2, 0}, back},
      {"q", {2, 0}, 25, {2, 0}, none},        {"R", {2, 0}, 25, {2, 0}, none},
      {"ctrl+r", {2, 0}, 25, {2, 0}, none},   {"?", {2, 0}, 25, {2, 0}, none},
      {"J", {2, 0}, 25, {2, 0}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Cursor cur = c.start;
    EXPECT_EQ(cur.HandleKey(tui::KeyMsg{c.key}, keys, c.count, 10), c.result);
    EXPECT_EQ(cur, c.want);
  }
}

TEST(CursorTest, PageKeysMoveAtLeastOneRow) {
  const ListKeys keys = DefaultListKeys();
  for (int visible : {0, -3}) {
    SCOPED_TRACE(visible);
    // The same cursor takes both keys in turn: down by one row to {1, 1}, then back up to {0, 0}.
    // A page step taken straight from visible would be zero or run backwards here.
    Cursor cur;
    cur.HandleKey(tui::KeyMsg{"pgdown"}, keys, 25, visible);
    EXPECT_EQ(cur, (Cursor{1, 1}));
    cur.HandleKey(tui::KeyMsg{"pgup"}, keys, 25, visible);
    EXPECT_EQ(cur, (Cursor{0, 0}));
  }
}

TEST(ListKeysTest, HelpTexts) {
  const ListKeys keys = DefaultListKeys();
  EXPECT_EQ(keys.Up.HelpKey(), "\u2191/k");
  EXPECT_EQ(keys.PageDown.HelpKey(), "^d");
  EXPECT_EQ(keys.PageDown.HelpDesc(), "page down");
  EXPECT_EQ(keys.Enter.HelpKey(), "\u23ce");
  // The vectors are compared whole, so the order of the keys counts as well as their presence.
  EXPECT_EQ(keys.Quit.Keys(), (std::vector<std::string>{"ctrl+c", "q"}));
  EXPECT_EQ(keys.Refresh.Keys(), (std::vector<std::string>{"R", "ctrl+r"}));
  EXPECT_EQ(keys.Left.HelpDesc(), "back");
}

}  // namespace
}  // namespace zelvo::ui
