// The queue between the threads that produce messages and the interface
// thread: nothing lost or reordered under concurrent pushes, and nothing
// accepted once closed.
#include "tui/message_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace zelvo::tui {
namespace {

TEST(MessageQueue, KeepsEveryPushFromManyThreadsInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  constexpr size_t kAll = size_t{kThreads} * kEach;
  MessageQueue queue;
  std::vector<std::thread> producers;
  producers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i) queue.Push(std::pair{t, i});
    });
  }
  // Taken while the producers still push: a waiting Take wakes for them.
  std::vector<Msg> taken;
  while (taken.size() < kAll) {
    for (Msg& m : queue.Take(std::nullopt)) taken.push_back(std::move(m));
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(queue.Take(std::chrono::nanoseconds::zero()).size(), 0u);

  std::vector<int> next(kThreads, 0);
  for (const Msg& m : taken) {
    const auto* p = std::any_cast<std::pair<int, int>>(&m);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->second, next[static_cast<size_t>(p->first)]) << "thread " << p->first;
    ++next[static_cast<size_t>(p->first)];
  }
}

TEST(MessageQueue, DropsWhatItHoldsAndIsGivenOnceClosed) {
  MessageQueue queue;
  queue.Push(1);
  queue.Push(2);
  EXPECT_EQ(queue.Take(std::chrono::nanoseconds::zero()).size(), 2u);
  queue.Push(3);
  queue.Close();
  queue.Push(4);
  EXPECT_EQ(queue.Take(std::chrono::nanoseconds::zero()).size(), 0u);
}

}  // namespace
}  // namespace zelvo::tui
