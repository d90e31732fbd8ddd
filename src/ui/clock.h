// The interface's source of the current time. Models are given one, so that
// no Update reads the system clock itself and tests can set the time.
#pragma once

#include <chrono>
#include <functional>

namespace zelvo::ui {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// The system clock.
inline Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace zelvo::ui
