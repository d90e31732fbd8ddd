/*
 * Turns key presses into movement of a list selection. HandleKey tests the bindings in turn, sends
 * row and page steps through Move and the two ends through Jump, and only reports open or back to
 * its caller. Move and Jump both settle Index within the list first, then have ensureVisible bring
 * Offset after it.
 */
#include "ui/nav.h"

#include <algorithm>

namespace zelvo::ui {

ListKeys DefaultListKeys() {
  return ListKeys{
      .Up = {{"up", "k"}, "\u2191/k", "up"},
      .Down = {{"down", "j"}, "\u2193/j", "down"},
      .Left = {{"left", "h", "esc", "backspace"}, "\u2190/h", "back"},
      .Right = {{"right", "l"}, "\u2192/l", "open"},
      .Top = {{"g", "home"}, "g", "top"},
      .Bottom = {{"G", "end"}, "G", "bottom"},
      .PageUp = {{"ctrl+u", "pgup"}, "^u", "page up"},
      .PageDown = {{"ctrl+d", "pgdown"}, "^d", "page down"},
      .Enter = {{"enter"}, "\u23ce", "open"},
      .Back = {{"esc"}, "esc", "back"},
      .Quit = {{"ctrl+c", "q"}, "q", "quit"},
      .Refresh = {{"R", "ctrl+r"}, "R", "refresh"},
      .Help = {{"?"}, "?", "help"},
  };
}

void Cursor::ensureVisible(int count, int visible) {
  visible = std::max(visible, 1);
  if (Offset > Index) Offset = Index;
  // Scrolls just far enough to make Index the last row drawn: Index 12 with 10 visible rows gives
  // Offset 3, showing rows 3 to 12.
  if (Index >= Offset + visible) Offset = Index - visible + 1;
  // Keeps the last page full after a list shrinks: 12 rows with 10 visible allow an Offset of at
  // most 2, and a list shorter than the window allows 0.
  const int max_offset = std::max(count - visible, 0);
  if (Offset > max_offset) Offset = max_offset;
  if (Offset < 0) Offset = 0;
}

void Cursor::Move(int delta, int count, int visible) {
  if (count <= 0) {
    *this = Cursor{};
    return;
  }
  // Widened so that a page jump from a large index cannot overflow.
  const long long target = static_cast<long long>(Index) + delta;
  Index = static_cast<int>(std::clamp<long long>(target, 0, count - 1));
  ensureVisible(count, visible);
}

void Cursor::Jump(int index, int count, int visible) {
  if (count <= 0) {
    *this = Cursor{};
    return;
  }
  Index = std::clamp(index, 0, count - 1);
  ensureVisible(count, visible);
}

ListKeyResult Cursor::HandleKey(const tui::KeyMsg& key, const ListKeys& keys, int count,
                                int visible) {
  // A page is the visible rows; like everywhere else, fewer than one counts as one.
  const int page = std::max(visible, 1);
  if (keys.Up.Matches(key)) {
    Move(-1, count, visible);
    return {true, false, false};
  }
  if (keys.Down.Matches(key)) {
    Move(1, count, visible);
    return {true, false, false};
  }
  if (keys.Top.Matches(key)) {
    Jump(0, count, visible);
    return {true, false, false};
  }
  if (keys.Bottom.Matches(key)) {
    // An empty list makes this index -1, but Jump resets the cursor on count 0 before it clamps.
    Jump(count - 1, count, visible);
    return {true, false, false};
  }
  if (keys.PageUp.Matches(key)) {
    Move(-page, count, visible);
    return {true, false, false};
  }
  if (keys.PageDown.Matches(key)) {
    Move(page, count, visible);
    return {true, false, false};
  }
  // Reported even for an empty list, so the caller must check for rows before using Index.
  if (keys.Enter.Matches(key) || keys.Right.Matches(key)) return {true, true, false};
  if (keys.Left.Matches(key) || keys.Back.Matches(key)) return {true, false, true};
  return {};
}

}  // namespace zelvo::ui
