#include "ui/live_refresh.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <utility>

namespace zelvo::ui {

RandomSource SystemRandom() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

LiveRefresh::LiveRefresh(LiveRefreshOptions options, RandomSource random)
    : options_(options), random_(std::move(random)) {}

std::chrono::milliseconds LiveRefresh::NominalDelay(int failures) const {
  const auto cap = std::max(options_.maxBackoff, options_.interval);
  auto d = options_.interval;
  for (int i = 0; i < failures && d < cap; ++i) d *= 2;
  return std::min(d, cap);
}

tui::Cmd LiveRefresh::arm() {
  const auto nominal = NominalDelay(failures_);
  double r = random_ ? random_() : 0.5;
  r = std::clamp(r, 0.0, 1.0);
  const double factor = 1.0 + options_.jitter * (2.0 * r - 1.0);
  auto delay = std::chrono::milliseconds(
      static_cast<int64_t>(static_cast<double>(nominal.count()) * factor));
  // Back-off never waits longer than its cap, jitter or not.
  delay = std::clamp(delay, std::chrono::milliseconds(1),
                     std::max(options_.maxBackoff, options_.interval));
  lastDelay_ = delay;
  const uint64_t gen = ++gen_;
  return tui::Tick(delay, [gen](std::chrono::system_clock::time_point) {
    return tui::Msg(liveRefreshTickMsg{gen});
  });
}

tui::Cmd LiveRefresh::Listed(bool background) {
  failures_ = 0;
  if (background) inFlight_ = false;
  running_ = true;
  return arm();
}

tui::Cmd LiveRefresh::Failed() {
  inFlight_ = false;
  if (!running_) return {};
  ++failures_;
  return arm();
}

tui::Cmd LiveRefresh::ManualRefresh() {
  failures_ = 0;
  if (!running_) return {};
  return arm();
}

LiveTick LiveRefresh::Tick(uint64_t gen, bool onScreen, bool loggedIn, bool manualInFlight) {
  if (!running_ || gen != gen_) return {};
  if (!loggedIn) {
    Stop();
    return {};
  }
  if (!onScreen || inFlight_ || manualInFlight) return {false, arm()};
  inFlight_ = true;
  ++gen_;  // nothing is armed while the listing runs; its result arms the next
  return {true, {}};
}

void LiveRefresh::Stop() {
  running_ = false;
  inFlight_ = false;
  failures_ = 0;
  ++gen_;
  ++epoch_;
}

// ---- What a listing means ----------------------------------------------------

UnreadBySender unreadBySender(const std::vector<api::ThreadSummary>& threads) {
  UnreadBySender out;
  for (const api::ThreadSummary& t : threads)
    out[t.SenderHash] = std::max<int64_t>(t.UnreadCount, 0);
  return out;
}

int64_t unreadTotal(const std::vector<api::ThreadSummary>& threads) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t total = 0;
  for (const api::ThreadSummary& t : threads) {
    if (t.UnreadCount <= 0) continue;
    total = t.UnreadCount > kMax - total ? kMax : total + t.UnreadCount;
  }
  return total;
}

bool newUnreadArrived(const UnreadBySender& before, const std::vector<api::ThreadSummary>& after) {
  return newUnreadCount(before, after) > 0;
}

int64_t newUnreadCount(const UnreadBySender& before, const std::vector<api::ThreadSummary>& after) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t total = 0;
  for (const api::ThreadSummary& t : after) {
    if (t.IsMuted || t.UnreadCount <= 0) continue;
    const auto it = before.find(t.SenderHash);
    const int64_t known = it == before.end() ? 0 : it->second;
    if (t.UnreadCount <= known) continue;
    const int64_t fresh = t.UnreadCount - known;
    total = fresh > kMax - total ? kMax : total + fresh;
  }
  return total;
}

tui::AlertStyle notifyStyle(std::string_view setting, bool bellAllowed) {
  if (setting == "desktop") return tui::AlertStyle::kDesktop;
  if (setting == "off" || !bellAllowed) return tui::AlertStyle::kOff;
  return tui::AlertStyle::kBell;
}

tui::Cmd newMessagesAlert(tui::AlertStyle style, int64_t count) {
  if (style == tui::AlertStyle::kOff || count < 1) return {};
  std::string body = std::to_string(count) + (count == 1 ? " new message" : " new messages");
  return tui::Notify(style, "zelvo", std::move(body));
}

std::string windowTitle(int64_t unread) {
  if (unread <= 0) return "zelvo";
  return "zelvo (" + std::to_string(unread) + " unread)";
}

std::string windowTitleSequence(int64_t unread) {
  return "\x1b]2;" + windowTitle(unread) + "\x1b\\";
}

}  // namespace zelvo::ui
