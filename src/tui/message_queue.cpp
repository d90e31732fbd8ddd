/*
 * Hands messages from many threads to one reader under a single mutex; Take swaps the whole deque
 * out, so handling the messages needs no lock.
 */
#include "tui/message_queue.h"

#include <utility>

namespace zelvo::tui {

void MessageQueue::Push(Msg m) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    items_.push_back(std::move(m));
  }
  // Notified after unlocking, so the woken thread need not wait for the mutex.
  cv_.notify_one();
}

std::deque<Msg> MessageQueue::Take(std::optional<std::chrono::nanoseconds> wait) {
  std::unique_lock lock(mu_);
  auto ready = [&] { return !items_.empty(); };
  if (wait) {
    if (*wait > std::chrono::nanoseconds::zero()) cv_.wait_for(lock, *wait, ready);
  } else {
    cv_.wait(lock, ready);
  }
  std::deque<Msg> out;
  out.swap(items_);
  return out;
}

void MessageQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  items_.clear();
}

}  // namespace zelvo::tui
