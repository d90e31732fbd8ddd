/*
 * Keeps a keyboard focus on a row of buttons and draws them. HandleKey moves the focus and returns
 * the id of a pressed button for the caller to act on, while View reads the same state to pick
 * each button's look. The active flag and Focus change together: an index while the bar is active,
 * -1 once Blur has run.
 */
#include "ui/actions.h"

#include <utf8proc.h>

#include "tui/layout.h"
#include "tui/zone.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

// Maps one code point to one, beyond ASCII too, so U+00C9 matches U+00E9.
char32_t lowerRune(char32_t c) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

}  // namespace

void ActionBar::Blur() {
  active = false;
  Focus = -1;
}

void ActionBar::FocusFirst() {
  if (Items.empty()) return;
  active = true;
  Focus = 0;
}

ActionKeyResult ActionBar::HandleKey(const tui::KeyMsg& key) {
  // An empty bar leaves even "tab" to the screen, and last below is never negative.
  if (Items.empty()) return {};
  const std::string& k = key.key;
  const int last = static_cast<int>(Items.size()) - 1;
  const bool on = Active();

  if (k == "tab") {
    if (!on) {
      active = true;
      Focus = 0;
    } else if (Focus + 1 <= last) {
      ++Focus;
    } else {
      // Leaves instead of wrapping: with three buttons, repeated tabs give 0, 1, 2, off, then 0
      // again.
      Blur();
    }
    return {true, ""};
  }
  if (k == "shift+tab") {
    if (!on) {
      active = true;
      Focus = last;
    } else if (Focus > 0) {
      --Focus;
    } else {
      Blur();
    }
    return {true, ""};
  }
  // From here on the keys are the bar's only while it has the focus; otherwise "h", "l" or "enter"
  // go to the screen.
  if (!on) return {};

  if (k == "right" || k == "l") {
    if (Focus + 1 <= last) ++Focus;
    return {true, ""};
  }
  if (k == "left" || k == "h") {
    if (Focus > 0) --Focus;
    return {true, ""};
  }
  if (k == "enter" || k == " ") {
    // Items and Focus are public and may have changed since the last key, so the index is checked
    // before use.
    if (Focus < 0 || Focus > last) return {true, ""};
    return {true, Items[static_cast<size_t>(Focus)].ID};
  }
  if (k == "esc") {
    Blur();
    return {true, ""};
  }
  if (k == "up" || k == "down" || k == "j" || k == "k") {
    // The bar lets go, and the same key still moves the screen's list.
    Blur();
    return {};
  }
  // Other keys pass through without taking the focus away.
  return {};
}

std::string ActionBar::View() const {
  if (Items.empty()) return "";
  std::vector<std::string> parts;
  parts.reserve(Items.size() * 2);
  for (size_t i = 0; i < Items.size(); ++i) {
    // The gap is outside every zone, so a click on it hits no button.
    if (i > 0) parts.emplace_back(" ");
    const ActionItem& item = Items[i];
    const bool focused = active && Focus == static_cast<int>(i);
    parts.push_back(
        tui::zone::Mark(item.ID, HotkeyBracket(item.Label, item.Hotkey, focused, item.Style)));
  }
  return tui::JoinHorizontal(tui::kTop, parts);
}

std::string HotkeyBracket(std::string_view label, char32_t hotkey, bool focused,
                          const tui::Style& style) {
  const tui::Style& frame = focused ? styles::Warn : style;
  const tui::Style& text = focused ? styles::Strong : style;
  const tui::Style& hot = focused ? styles::Warn : styles::HelpKey;
  const std::string body =
      hotkey != 0 ? highlightHotkey(label, hotkey, text, hot) : text.Render(label);
  // Two columns on each side in both forms, so moving the focus never shifts the neighbours:
  // "compose" takes 11 either way.
  return frame.Render(focused ? "\u25b8 " : "[ ") + body + frame.Render(focused ? "  " : " ]");
}

std::string highlightHotkey(std::string_view label, char32_t hotkey, const tui::Style& base,
                            const tui::Style& hot) {
  const char32_t want = lowerRune(hotkey);
  size_t i = 0;
  while (i < label.size()) {
    size_t len = 1;
    const char32_t c = DecodeRune(label, i, &len);
    // The label is sliced by the decoded byte length, which keeps a multi-byte letter whole.
    // "compose" with 'O' becomes "c", a hot "o" and "mpose".
    if (lowerRune(c) == want) {
      std::string out;
      if (i > 0) out += base.Render(label.substr(0, i));
      out += hot.Render(label.substr(i, len));
      if (i + len < label.size()) out += base.Render(label.substr(i + len));
      return out;
    }
    i += len;
  }
  return base.Render(label);
}

}  // namespace zelvo::ui
