// The live inbox: when the thread listing is fetched again by itself, and
// what a new listing means for the bell and the window title.
//
//   LiveRefresh live({.interval = 30s}, RandomSource(seed));
//   tui::Cmd c = live.Listed(false);     // a listing arrived: the next one in 24..36 s
//   ... liveRefreshTickMsg{gen} ...
//   LiveTick t = live.Tick(gen, onScreen, loggedIn, manualInFlight);
//   if (t.fetch) { /* start the background listing */ }
//
// The schedule runs on the program's timers (tui::Tick): a timer carries the
// generation it was armed with, so one made stale by a newer listing, a manual
// refresh or the end of the session is recognised and dropped. The delays
// come from an injected random source, so tests know them exactly. A listing
// that fails is tried again after twice the interval, then four times and so
// on, never later than `maxBackoff`; a success, a manual refresh or a new
// session starts the count again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "api/types.h"
#include "tui/msg.h"
#include "tui/notify.h"

namespace zelvo::ui {

// A number in [0, 1), uniformly distributed.
using RandomSource = std::function<double()>;
// A pseudo-random source seeded from the system's entropy once, when made.
RandomSource SystemRandom();

struct LiveRefreshOptions {
  std::chrono::milliseconds interval{30'000};
  // Each delay is the nominal one times a factor in [1 − jitter, 1 + jitter),
  // so clients started together do not ask the service in step.
  double jitter = 0.2;
  std::chrono::milliseconds maxBackoff{300'000};
};

// The timer of a background listing has fired.
struct liveRefreshTickMsg {
  uint64_t gen = 0;
};

// What a timer that fired asks for.
struct LiveTick {
  bool fetch = false;  // start the background listing now
  tui::Cmd next;       // the timer armed for the next attempt (none while one runs)
};

class LiveRefresh {
 public:
  explicit LiveRefresh(LiveRefreshOptions options = {}, RandomSource random = SystemRandom());

  // An inbox listing arrived (in the background or not): the failures are
  // forgotten and the next attempt is one interval away. Starts the schedule
  // when it is not running.
  tui::Cmd Listed(bool background);
  // The background listing failed: the next attempt waits longer.
  tui::Cmd Failed();
  // The user asked for a listing: the back-off starts again, and the next
  // attempt is one interval away.
  tui::Cmd ManualRefresh();
  // A timer fired. Stale timers and those after Stop do nothing; off the
  // listing's screens or while a listing is under way the attempt is skipped
  // and the next one armed; without a session the schedule stops.
  LiveTick Tick(uint64_t gen, bool onScreen, bool loggedIn, bool manualInFlight);
  // The session ended: no attempt until the next listing of a new session.
  // Results of attempts started before carry an older epoch.
  void Stop();

  // The delay before the next attempt with `failures` in a row behind it,
  // before the jitter: the interval, doubled for each failure, at most
  // maxBackoff.
  std::chrono::milliseconds NominalDelay(int failures) const;

  bool running() const { return running_; }
  bool inFlight() const { return inFlight_; }
  int failures() const { return failures_; }
  uint64_t epoch() const { return epoch_; }
  // The failures in a row are worth a line on the screen (from the second on).
  bool ShowFailure() const { return failures_ >= 2; }
  // The delay the last armed timer waits.
  std::chrono::milliseconds lastDelay() const { return lastDelay_; }

 private:
  tui::Cmd arm();

  LiveRefreshOptions options_;
  RandomSource random_;
  bool running_ = false;
  bool inFlight_ = false;
  int failures_ = 0;
  uint64_t gen_ = 0;
  uint64_t epoch_ = 0;
  std::chrono::milliseconds lastDelay_{0};
};

// ---- What a listing means ----------------------------------------------------

// Unread messages per sender, as one listing had them.
using UnreadBySender = std::map<std::string, int64_t>;
UnreadBySender unreadBySender(const std::vector<api::ThreadSummary>& threads);

// The unread messages of all threads together (negative counts count as none;
// the sum saturates instead of overflowing).
int64_t unreadTotal(const std::vector<api::ThreadSummary>& threads);

// A thread that is not muted has more unread messages than `before` knew of
// (a new sender with any unread message counts).
bool newUnreadArrived(const UnreadBySender& before, const std::vector<api::ThreadSummary>& after);

// The terminal's window title: "zelvo (N unread)", or "zelvo" with none. Only
// the number comes from the service.
std::string windowTitle(int64_t unread);
// The OSC 2 sequence that sets the window title to windowTitle(unread),
// ended by ST (so that a BEL in the output is only ever the bell).
std::string windowTitleSequence(int64_t unread);

// ---- Announcing new messages -------------------------------------------------

// The unread messages of threads that are not muted beyond what `before`
// knew of (all of a new sender's), saturating instead of overflowing.
int64_t newUnreadCount(const UnreadBySender& before, const std::vector<api::ThreadSummary>& after);

// How the `notify` setting announces: "desktop" and "off" as named; "bell"
// and any name this version does not know ring the bell, unless the bell is
// switched off (ZELVO_NO_BELL), which makes it nothing.
tui::AlertStyle notifyStyle(std::string_view setting, bool bellAllowed);

// The announcement of `count` new messages: "zelvo" and "2 new messages".
// Only the number: no sender, name or text, since notification daemons keep
// a history. No command for kOff or a count below one.
tui::Cmd newMessagesAlert(tui::AlertStyle style, int64_t count);

}  // namespace zelvo::ui
