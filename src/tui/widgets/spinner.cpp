/*
 * Advances an animation by one-shot ticks: Start issues the first, and Update accepts the tick
 * with the current tag, steps the frame and returns the next. turning_ stops a second Start from
 * adding another chain.
 */
#include "tui/widgets/spinner.h"

#include <atomic>

namespace zelvo::tui {
namespace {

int NextSpinnerId() {
  static std::atomic<int> last{0};
  return ++last;
}

}  // namespace

SpinnerFrames MiniDotSpinner() {
  return {{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"}, std::chrono::milliseconds(1000 / 12)};
}

Spinner::Spinner(SpinnerFrames frames) : frames_(std::move(frames)), id_(NextSpinnerId()) {}

Cmd Spinner::Tick() const {
  const int id = id_;
  const int tag = tag_;
  return tui::Tick(frames_.interval, [id, tag](std::chrono::system_clock::time_point t) {
    return Msg(SpinnerTickMsg{id, tag, t});
  });
}

Cmd Spinner::Start() {
  if (turning_) return {};
  turning_ = true;
  // Any tick still on its way from an earlier turn is stale from now on.
  ++tag_;
  return Tick();
}

Cmd Spinner::Update(const Msg& msg, bool shown) {
  const auto* tick = std::any_cast<SpinnerTickMsg>(&msg);
  if (tick == nullptr || tick->id != id_ || tick->tag != tag_) return {};
  // The accepted tick is used up here, so a second one with the same tag, as from calling Tick
  // twice, is dropped.
  ++tag_;
  if (!shown) {
    turning_ = false;
    return {};
  }
  turning_ = true;
  // The check avoids a modulo by zero.
  if (!frames_.frames.empty()) frame_ = (frame_ + 1) % frames_.frames.size();
  return Tick();
}

std::string Spinner::View() const {
  if (frames_.frames.empty()) return "";
  return style_.Render(frames_.frames[frame_]);
}

}  // namespace zelvo::tui
