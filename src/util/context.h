// Context: a deadline and a cancellation token handed to every blocking call.
//
//   std::stop_source stop;
//   auto ctx = Context::Background().WithTimeout(20s).WithStop(stop.get_token());
//   if (auto err = ctx.Err()) ...   // "context deadline exceeded" / "context canceled"
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <vector>

#include "util/error.h"

namespace zelvo {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // No deadline, never cancelled.
  static Context Background() { return Context(); }

  // A copy whose deadline is the earlier of the current one and now + d.
  Context WithTimeout(Clock::duration d) const { return WithDeadline(Clock::now() + d); }
  Context WithDeadline(Clock::time_point t) const;
  // A copy that is also cancelled when `token` is stopped.
  Context WithStop(std::stop_token token) const;

  std::optional<Clock::time_point> Deadline() const { return deadline_; }
  // The tokens whose stop cancels the context: a wait on something else wakes
  // on cancellation through a std::stop_callback on each.
  const std::vector<std::stop_token>& StopTokens() const { return stops_; }

  bool Cancelled() const;
  bool Expired() const { return deadline_ && Clock::now() >= *deadline_; }
  bool Done() const { return Cancelled() || Expired(); }

  // Time left before the deadline (zero when past); nullopt without a deadline.
  std::optional<Clock::duration> Remaining() const;

  // Why the context is done, or nullopt while it is still live.
  std::optional<Error> Err() const;

  // Sleeps for `d` or until the context is done; false when it ended early.
  bool SleepFor(Clock::duration d) const;

 private:
  std::optional<Clock::time_point> deadline_;
  std::vector<std::stop_token> stops_;
};

// The texts of a done context.
inline constexpr const char* kDeadlineExceeded = "context deadline exceeded";
inline constexpr const char* kCanceled = "context canceled";

}  // namespace zelvo
