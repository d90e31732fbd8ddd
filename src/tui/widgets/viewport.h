// A scrollable view of text that is taller than its box.
//
//   tui::Viewport vp(80, 20);
//   vp.SetContent(rendered);
//   ...  vp.Update(msg);  // its key map and the mouse wheel scroll it
//   ...  vp.View()        // exactly Width() × Height(): only the visible lines
//
// The content is split into lines once, by SetContent; a frame touches only
// the lines it shows. Lines wider than the box are cut (escape sequences kept),
// narrower ones padded with spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"
#include "tui/widgets/key_binding.h"

namespace zelvo::tui {

struct ViewportKeyMap {
  KeyBinding page_down{{"pgdown", " ", "f"}, "f/pgdn", "page down"};
  KeyBinding page_up{{"pgup", "b"}, "b/pgup", "page up"};
  KeyBinding half_page_up{{"ctrl+u"}, "^u", "½ page up"};
  KeyBinding half_page_down{{"ctrl+d"}, "^d", "½ page down"};
  KeyBinding up{{"up", "k"}, "↑/k", "up"};
  KeyBinding down{{"down", "j"}, "↓/j", "down"};
};

class Viewport {
 public:
  Viewport() : Viewport(0, 0) {}
  Viewport(int width, int height);

  // ---- Size and looks ----
  void SetWidth(int width);
  void SetHeight(int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // A frame style (border, padding) drawn around the lines; its frame is part
  // of Width() and Height().
  void SetStyle(Style s);
  void SetKeyMap(ViewportKeyMap keys) { keys_ = std::move(keys); }
  const ViewportKeyMap& KeyMap() const { return keys_; }
  void SetMouseWheelEnabled(bool on) { wheel_enabled_ = on; }
  // Lines scrolled per wheel step (3 by default).
  void SetMouseWheelDelta(int lines) { wheel_delta_ = lines; }

  // ---- Content ----
  void SetContent(std::string_view content);
  int TotalLineCount() const { return static_cast<int>(lines_.size()); }
  int VisibleLineCount() const;

  // ---- Position ----
  int YOffset() const { return y_offset_; }
  void SetYOffset(int offset);
  bool AtTop() const { return y_offset_ <= 0; }
  bool AtBottom() const { return y_offset_ >= MaxYOffset(); }
  // How far down the content is scrolled, from 0 to 1 (1 when it all fits).
  double ScrollPercent() const;

  // ---- Scrolling (each clamps at the ends) ----
  void LineDown(int n = 1);
  void LineUp(int n = 1);
  void HalfPageDown();
  void HalfPageUp();
  void PageDown();
  void PageUp();
  void GotoTop();
  void GotoBottom();

  // ---- Model ----
  // Keys of the key map and the mouse wheel scroll; no command is returned.
  Cmd Update(const Msg& msg);
  std::string View() const;

 private:
  int ContentWidth() const;
  int ContentHeight() const;
  int MaxYOffset() const;

  int width_ = 0;
  int height_ = 0;
  int y_offset_ = 0;
  Style style_;
  bool styled_ = false;
  ViewportKeyMap keys_;
  bool wheel_enabled_ = true;
  int wheel_delta_ = 3;
  std::string content_;
  std::vector<std::pair<size_t, size_t>> lines_;  // offset and length in content_
};

}  // namespace zelvo::tui
