// Messages on their way to the interface thread.
//
//   auto queue = std::make_shared<tui::MessageQueue>();
//   queue->Push(tui::KeyMsg{"q"});          // any thread
//   for (tui::Msg& m : queue->Take(std::nullopt)) ...  // the interface thread
//
// Shared (through a shared_ptr) with the threads that feed it, which may
// outlive the program that reads it: once the queue is closed, what they push
// is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "tui/msg.h"

namespace zelvo::tui {

class MessageQueue {
 public:
  // Any thread. Dropped once the queue is closed.
  void Push(Msg m);

  // Waits until a message is queued, for at most `wait` when one is given
  // (not at all when it is zero or less), and takes every queued message, in
  // the order they were pushed. Empty when the wait ran out.
  std::deque<Msg> Take(std::optional<std::chrono::nanoseconds> wait);

  // Drops what is queued; every later Push is dropped too.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Msg> items_;
  bool closed_ = false;
};

}  // namespace zelvo::tui
