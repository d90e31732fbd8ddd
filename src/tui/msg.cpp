#include "tui/msg.h"

#include <thread>
#include <utility>

namespace zelvo::tui {

Cmd Quit() {
  return [] { return Msg(QuitMsg{}); };
}

Cmd EnableMouseCellMotion() {
  return [] { return Msg(EnableMouseCellMotionMsg{}); };
}

Cmd DisableMouse() {
  return [] { return Msg(DisableMouseMsg{}); };
}

Cmd WriteToTerminal(std::string bytes) {
  return [bytes = std::move(bytes)] { return Msg(WriteToTerminalMsg{bytes}); };
}

Cmd Batch(std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  kept.reserve(cmds.size());
  for (Cmd& c : cmds) {
    if (c) kept.push_back(std::move(c));
  }
  if (kept.empty()) return Cmd();
  if (kept.size() == 1) return std::move(kept.front());
  return [kept = std::move(kept)] { return Msg(BatchMsg{kept}); };
}

Cmd Tick(std::chrono::milliseconds d,
         std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  return [d, fn = std::move(fn)] {
    std::this_thread::sleep_for(d);
    return fn ? fn(std::chrono::system_clock::now()) : Msg();
  };
}

}  // namespace zelvo::tui
