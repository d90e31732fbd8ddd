/*
 * Builds the callable structs carried inside a Cmd. Program's Dispatch finds them by their exact
 * type, so a lambda wrapped around one would hide it and run on a thread.
 */
#include "tui/msg.h"

#include <thread>
#include <utility>

namespace zelvo::tui {

Cmd Quit() { return RuntimeCmd{QuitMsg{}}; }

Cmd EnableMouseCellMotion() { return RuntimeCmd{EnableMouseCellMotionMsg{}}; }

Cmd DisableMouse() { return RuntimeCmd{DisableMouseMsg{}}; }

Cmd WriteToTerminal(std::string bytes) { return RuntimeCmd{WriteToTerminalMsg{std::move(bytes)}}; }

Cmd Batch(std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  kept.reserve(cmds.size());
  for (Cmd& c : cmds) {
    if (c) kept.push_back(std::move(c));
  }
  if (kept.empty()) return Cmd();
  if (kept.size() == 1) return std::move(kept.front());
  return BatchCmd{std::move(kept)};
}

Cmd Named(std::string name, Cmd cmd) {
  // Wrapping an empty Cmd would make it look runnable, and calling it would throw
  // std::bad_function_call.
  if (!cmd) return cmd;
  return NamedCmd{std::move(name), std::move(cmd)};
}

Msg TickCmd::operator()() const {
  std::this_thread::sleep_for(delay);
  // Without `fn` the result is an empty Msg, as in FireTimers.
  return fn ? fn(std::chrono::system_clock::now()) : Msg();
}

Cmd Tick(std::chrono::milliseconds d,
         std::function<Msg(std::chrono::system_clock::time_point)> fn) {
  return TickCmd{d, std::move(fn)};
}

}  // namespace zelvo::tui
