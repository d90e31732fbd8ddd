// A list drawn in a window of the screen, as the inbox and the thread show
// theirs: the selection and the first row shown, the list keys, clicks on
// rows and the wheel, and the window's rows drawn by the screen's own hook.
//
//   ListPane list{"thread"};                 // row i is the mouse zone "thread-<i>"
//   auto r = list.Key(key, rows.size(), visible);
//   if (r.open >= 0) ... open rows[r.open] ...
//   list.View(rows.size(), visible, [&](int i, bool selected) { return drawRow(i, selected); });
//
// The pane knows nothing of the rows: every call takes their count and the
// number that fit, so it stays right when a list grows or shrinks.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "tui/msg.h"
#include "ui/nav.h"

namespace zelvo::ui {

struct ListPane {
  ListPane() = default;
  explicit ListPane(std::string rowZone) : zone(std::move(rowZone)) {}

  std::string zone;  // row i is the mouse zone "<zone>-<i>"
  ListKeys keys = DefaultListKeys();
  Cursor cursor;

  // What input did to the list.
  struct Result {
    bool handled = false;  // the list used it: the screen should not treat it further
    bool back = false;     // leave the list
    int open = -1;         // the row to open; -1 for none
  };

  // A click on a row drawn in the window selects and opens it; the wheel
  // moves the selection. Other mouse input is not the list's.
  Result Mouse(const tui::MouseMsg& mouse, int count, int visible);
  // The list keys: moves, pages, open and back.
  Result Key(const tui::KeyMsg& key, int count, int visible);

  // The selected row, or -1 for an empty list.
  int Selected(int count) const;
  // Selects `index` (clamped to the list) and scrolls to keep it shown.
  void Select(int index, int count, int visible) { cursor.Jump(index, count, visible); }

  // The rows of the window, one per line, each drawn by `row(i, selected)`
  // and marked as its mouse zone.
  std::string View(int count, int visible, const std::function<std::string(int, bool)>& row) const;
};

}  // namespace zelvo::ui
