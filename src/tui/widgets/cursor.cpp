/*
 * Keeps a blink going as a chain of one-shot ticks: Focus, SetMode, Reset or an InitialBlinkMsg
 * starts one through BlinkCmd, and Update flips hidden_ and asks for the next. The returned
 * command has to reach the runtime, or the chain ends.
 */
#include "tui/widgets/cursor.h"

#include <atomic>

namespace zelvo::tui {
namespace {

int NextCursorId() {
  static std::atomic<int> last{0};
  // Ids start at 1, so a default BlinkMsg with id 0 matches no cursor.
  return ++last;
}

}  // namespace

Cmd Blink() {
  return [] { return Msg(InitialBlinkMsg{}); };
}

Cursor::Cursor() : id_(NextCursorId()) {}

Cmd Cursor::SetMode(CursorMode mode) {
  mode_ = mode;
  hidden_ = mode == CursorMode::kHide || !focus_;
  return mode == CursorMode::kBlink && focus_ ? BlinkCmd() : Cmd();
}

Cmd Cursor::Focus() {
  focus_ = true;
  hidden_ = mode_ == CursorMode::kHide;
  return mode_ == CursorMode::kBlink ? BlinkCmd() : Cmd();
}

void Cursor::Blur() {
  focus_ = false;
  hidden_ = true;
  ++tag_;  // a pending tick is stale now
}

Cmd Cursor::Reset() {
  if (!focus_ || mode_ == CursorMode::kHide) return {};
  hidden_ = false;
  return mode_ == CursorMode::kBlink ? BlinkCmd() : Cmd();
}

Cmd Cursor::BlinkCmd() {
  const int id = id_;
  // Raising the tag before capturing it leaves one live tick: with tag 4 pending, a restart issues
  // 5, and the late 4 fails the check in Update.
  const int tag = ++tag_;
  return Tick(kCursorBlinkInterval, [id, tag](std::chrono::system_clock::time_point) {
    return Msg(BlinkMsg{id, tag});
  });
}

Cmd Cursor::Update(const Msg& msg) {
  if (std::any_cast<InitialBlinkMsg>(&msg) != nullptr) {
    if (!focus_ || mode_ != CursorMode::kBlink) return {};
    return BlinkCmd();
  }
  if (const auto* b = std::any_cast<BlinkMsg>(&msg)) {
    if (!focus_ || mode_ != CursorMode::kBlink || b->id != id_ || b->tag != tag_) return {};
    hidden_ = !hidden_;
    return BlinkCmd();
  }
  return {};
}

std::string Cursor::View(std::string_view cell, const Style& text) const {
  return Visible() ? style_.Render(cell) : text.Render(cell);
}

}  // namespace zelvo::tui
