/*
 * Keeps pending timers in a binary heap ordered by deadline and then by insertion number, so the
 * front of the vector is the next one to fire.
 */
#include "tui/timer_heap.h"

#include <algorithm>
#include <utility>

namespace zelvo::tui {

bool TimerHeap::FiresLater(const Timer& a, const Timer& b) {
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}

void TimerHeap::Add(std::chrono::steady_clock::time_point due, Fire fire) {
  heap_.push_back(Timer{due, next_seq_++, std::move(fire)});
  std::push_heap(heap_.begin(), heap_.end(), FiresLater);
}

std::optional<std::chrono::steady_clock::time_point> TimerHeap::NextDue() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

std::vector<TimerHeap::Fire> TimerHeap::TakeDue(std::chrono::steady_clock::time_point now) {
  std::vector<Fire> due;
  while (!heap_.empty() && heap_.front().due <= now) {
    // pop_heap moves the front timer to the back, where its callback can be moved out before
    // pop_back drops it.
    std::pop_heap(heap_.begin(), heap_.end(), FiresLater);
    due.push_back(std::move(heap_.back().fire));
    heap_.pop_back();
  }
  return due;
}

}  // namespace zelvo::tui
