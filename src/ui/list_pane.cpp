#include "ui/list_pane.h"

#include <algorithm>
#include <vector>

#include "tui/layout.h"
#include "tui/zone.h"

namespace zelvo::ui {

ListPane::Result ListPane::Mouse(const tui::MouseMsg& mouse, int count, int visible) {
  Result r;
  if (mouse.IsWheel()) {
    cursor.Move(mouse.button == tui::MouseButton::WheelUp ? -1 : 1, count, visible);
    r.handled = true;
    return r;
  }
  if (!mouse.IsClick()) return r;
  const int last = std::min(count, cursor.Offset + visible);
  for (int i = cursor.Offset; i < last; ++i) {
    if (tui::zone::InBounds(zone + "-" + std::to_string(i), mouse)) {
      cursor.Jump(i, count, visible);
      r.handled = true;
      r.open = i;
      return r;
    }
  }
  return r;
}

ListPane::Result ListPane::Key(const tui::KeyMsg& key, int count, int visible) {
  const ListKeyResult k = cursor.HandleKey(key, keys, count, visible);
  Result r;
  r.handled = k.handled;
  r.back = k.back;
  if (k.handled && k.open && count > 0) r.open = cursor.Index;
  return r;
}

int ListPane::Selected(int count) const {
  return cursor.Index >= 0 && cursor.Index < count ? cursor.Index : -1;
}

std::string ListPane::View(int count, int visible,
                           const std::function<std::string(int, bool)>& row) const {
  // Only the rows in the window are built, however long the list.
  std::vector<std::string> rows;
  const int last = std::min(count, cursor.Offset + visible);
  for (int i = cursor.Offset; i < last; ++i) {
    rows.push_back(tui::zone::Mark(zone + "-" + std::to_string(i), row(i, i == cursor.Index)));
  }
  return tui::JoinVertical(tui::kLeft, rows);
}

}  // namespace zelvo::ui
