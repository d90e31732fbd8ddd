/*
 * Derives contexts by copying, so a child can only bring the deadline forward or add stop tokens,
 * and its parent stays unchanged. Waiting works by polling: one stopped token or a passed deadline
 * ends it.
 */
#include "util/context.h"

#include <algorithm>
#include <thread>

namespace zelvo {

Context Context::WithDeadline(Clock::time_point t) const {
  Context c = *this;
  if (!c.deadline_ || t < *c.deadline_) c.deadline_ = t;
  return c;
}

Context Context::WithStop(std::stop_token token) const {
  Context c = *this;
  c.stops_.push_back(std::move(token));
  return c;
}

bool Context::Cancelled() const {
  for (const auto& s : stops_) {
    if (s.stop_requested()) return true;
  }
  return false;
}

bool Context::SleepFor(Clock::duration d) const {
  // Short slices keep cancellation prompt without a condition variable per token.
  const auto until = Clock::now() + d;
  constexpr auto kSlice = std::chrono::milliseconds(10);
  while (true) {
    if (Done()) return false;
    auto now = Clock::now();
    if (now >= until) return true;
    // The last slice is cut to what is left: 25 ms sleeps about 10, 10 and 5.
    std::this_thread::sleep_for(std::min<Clock::duration>(kSlice, until - now));
  }
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  if (!deadline_) return std::nullopt;
  auto left = *deadline_ - Clock::now();
  return left > Clock::duration::zero() ? left : Clock::duration::zero();
}

std::optional<Error> Context::Err() const {
  // Cancellation is tested first, so it is the reason given when the deadline has passed too.
  if (Cancelled()) return Error(kCanceled);
  if (Expired()) return Error(kDeadlineExceeded);
  return std::nullopt;
}

}  // namespace zelvo
