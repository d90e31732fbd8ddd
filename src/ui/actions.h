// The row of bracketed buttons near the bottom of a screen, and the labels
// with a highlighted hotkey letter that buttons everywhere use.
//
//   ActionBar bar{{{"inbox-compose", "compose", U'c', styles::Muted}, ...}};
//   auto [handled, id] = bar.HandleKey(key);   // before the screen's own keys
//   if (handled) { if (id == "inbox-compose") ...; return; }
//
// The bar only reports which button was pressed; the screen maps ids to
// commands. Each button is a mouse zone whose id is the button's id.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"

namespace zelvo::ui {

// One button.
struct ActionItem {
  std::string ID;         // unique within the screen; also the mouse zone's id
  std::string Label;      // the visible label
  char32_t Hotkey = 0;    // the letter to highlight; 0 for none
  tui::Style Style = {};  // label and brackets while not focused
};

// What a key did to the bar: whether the bar used it, and the id of the button
// it pressed (empty when none).
struct ActionKeyResult {
  bool handled = false;
  std::string id;
  bool operator==(const ActionKeyResult&) const = default;
};

// The buttons and the keyboard focus among them. Starts inactive.
struct ActionBar {
  std::vector<ActionItem> Items;
  int Focus = -1;  // index of the focused button; -1 for none
  bool active = false;

  // Keyboard focus is in the bar (and it has buttons).
  bool Active() const { return active && !Items.empty(); }
  // Gives up focus.
  void Blur();
  // Focuses the first button, if there is one.
  void FocusFirst();
  // "tab"/"shift+tab" enter, move along and leave the bar; while active,
  // "left"/"h"/"right"/"l" move, "enter"/" " press, "esc" leaves, and
  // "up"/"down"/"j"/"k" leave without being handled so the list moves too.
  ActionKeyResult HandleKey(const tui::KeyMsg& key);
  // The buttons side by side, one space apart, each marked as its zone.
  std::string View() const;
};

// One button label: "[ label ]" in `style` with the hotkey letter in
// `HelpKey`, or, focused, "▸ label  " with the markers in `Warn`, the label in
// `Strong` and the hotkey letter in `Warn`. Both forms are equally wide.
std::string HotkeyBracket(std::string_view label, char32_t hotkey, bool focused,
                          const tui::Style& style);

// `label` in `base` with its first letter equal to `hotkey` (ignoring case)
// in `hot`, kept in the label's own case. Without such a letter, all in `base`.
std::string highlightHotkey(std::string_view label, char32_t hotkey, const tui::Style& base,
                            const tui::Style& hot);

}  // namespace zelvo::ui
