// The ticks a program's loop is waiting for.
//
// Timers live in the loop rather than on threads of their own: the loop
// sleeps until the earliest is due (NextDue) and then fires what is due
// (TakeDue), so a tick costs no thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tui/msg.h"

namespace zelvo::tui {

class TimerHeap {
 public:
  // Builds a tick's message from the time it fired.
  using Fire = std::function<Msg(std::chrono::system_clock::time_point)>;

  void Add(std::chrono::steady_clock::time_point due, Fire fire);

  // When the earliest timer is due; nullopt when none waits.
  std::optional<std::chrono::steady_clock::time_point> NextDue() const;

  // Removes and returns the timers due by `now`, earliest first; timers with
  // equal deadlines in the order they were added.
  std::vector<Fire> TakeDue(std::chrono::steady_clock::time_point now);

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    uint64_t seq = 0;
    Fire fire;
  };
  // For the standard heap functions: the earliest timer on top.
  static bool FiresLater(const Timer& a, const Timer& b);

  std::vector<Timer> heap_;
  uint64_t next_seq_ = 0;
};

}  // namespace zelvo::tui
