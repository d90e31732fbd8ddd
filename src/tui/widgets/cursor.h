// The blinking cursor of the text input and the text area.
//
// Blinking runs on the runtime's ticks: every BlinkMsg carries the cursor's id
// and a tag, and only the tick for the current tag of this cursor toggles it,
// so ticks of another input, of a blurred input or from before the last
// restart are dropped. Start blinking with Blink() (every focused cursor
// answers) or with the command Focus returns.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "tui/msg.h"
#include "tui/style.h"

namespace zelvo::tui {

inline constexpr std::chrono::milliseconds kCursorBlinkInterval{530};

// Asks every focused cursor to start blinking.
struct InitialBlinkMsg {};
// One blink of the cursor `id`; stale unless `tag` is the cursor's current tag.
struct BlinkMsg {
  int id = 0;
  int tag = 0;
};

// A command delivering InitialBlinkMsg: the "start blinking" of a screen's Init.
Cmd Blink();

enum class CursorMode { kBlink, kStatic, kHide };

class Cursor {
 public:
  Cursor();

  int id() const { return id_; }
  CursorMode Mode() const { return mode_; }
  Cmd SetMode(CursorMode mode);

  // Shows the cursor and (in blink mode) starts a fresh blink cycle.
  Cmd Focus();
  void Blur();
  bool Focused() const { return focus_; }

  // After an edit or a move: the cursor shows at once and the cycle restarts.
  Cmd Reset();

  // Handles InitialBlinkMsg and this cursor's BlinkMsg.
  Cmd Update(const Msg& msg);

  // Whether the cursor cell is drawn in the cursor style right now.
  bool Visible() const { return focus_ && mode_ != CursorMode::kHide && !hidden_; }

  void SetStyle(Style s) { style_ = std::move(s); }
  const Style& GetStyle() const { return style_; }
  // `cell` (one character, or " " past the end) in the cursor style when
  // visible, otherwise in `text`.
  std::string View(std::string_view cell, const Style& text) const;

 private:
  Cmd BlinkCmd();

  int id_;
  int tag_ = 0;
  CursorMode mode_ = CursorMode::kBlink;
  bool focus_ = false;
  bool hidden_ = true;  // the "off" half of a blink
  Style style_ = Style().Reverse();
};

}  // namespace zelvo::tui
