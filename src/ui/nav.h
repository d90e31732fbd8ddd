// The selection in a list that may be longer than the rows it is drawn in,
// and the list keys the inbox and thread screens share.
//
//   Cursor cur;                                  // first row, scrolled to the top
//   auto r = cur.HandleKey(key, keys, rows.size(), visible);
//   if (r.open && !rows.empty()) ... open rows[cur.Index] ...
//
// The cursor knows nothing of the rows: every call takes the current row
// count and the number of rows that fit, so it stays right when a list
// grows or shrinks. A count of zero or less resets it to the zero value.
#pragma once

#include "tui/msg.h"
#include "tui/widgets/key_binding.h"

namespace zelvo::ui {

// The list keys, in the order screens show their help.
struct ListKeys {
  tui::KeyBinding Up;
  tui::KeyBinding Down;
  tui::KeyBinding Left;
  tui::KeyBinding Right;
  tui::KeyBinding Top;
  tui::KeyBinding Bottom;
  tui::KeyBinding PageUp;
  tui::KeyBinding PageDown;
  tui::KeyBinding Enter;
  tui::KeyBinding Back;
  tui::KeyBinding Quit;
  tui::KeyBinding Refresh;
  tui::KeyBinding Help;
};

// A fresh set: arrows and hjkl, g/G and home/end, ctrl+u/ctrl+d and
// pgup/pgdown, enter, esc, q, R/ctrl+r and ?.
ListKeys DefaultListKeys();

// What a key asked of the list.
struct ListKeyResult {
  bool handled = false;  // a list key: the screen should not treat it further
  bool open = false;     // open or activate the selected row
  bool back = false;     // leave the list
  bool operator==(const ListKeyResult&) const = default;
};

struct Cursor {
  int Index = 0;   // the selected row
  int Offset = 0;  // the first row drawn

  // Moves the selection by `delta` rows (negative is up), without wrapping,
  // and scrolls to keep it visible.
  void Move(int delta, int count, int visible);
  // Selects row `index` (clamped to the list) and scrolls to keep it visible.
  void Jump(int index, int count, int visible);
  // Moves the cursor for up/down/top/bottom/page keys and reports what the
  // key asked for. Quit, Refresh and Help are left to the screen.
  ListKeyResult HandleKey(const tui::KeyMsg& key, const ListKeys& keys, int count, int visible);

  // Scrolls the least amount that keeps Index within the visible rows.
  void ensureVisible(int count, int visible);

  bool operator==(const Cursor&) const = default;
};

}  // namespace zelvo::ui
