/*
 * Exercises the timer logic of LiveRefresh and the functions that count unread messages for the
 * listing and the window title. Listed, Failed and ManualRefresh return a command that holds a
 * timer; armed reads its delay and generation without waiting, and the tests hand that generation
 * back to Tick, which decides whether to fetch, arm again or stop. Listed has to come first, since
 * the other calls arm nothing before it. A settable random source makes the jitter exact.
 */
#include "ui/live_refresh.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A random source that answers what the test last set.
struct FixedRandom {
  // Shared, because the source holds a copy of the pointer: a test can change the number after the
  // LiveRefresh was built and the next delay uses it.
  std::shared_ptr<double> value = std::make_shared<double>(0.5);
  RandomSource source() const {
    return [v = value] { return *v; };
  }
};

// The delay of an armed timer, and the generation it will report.
struct Armed {
  // Stays negative when no timer was armed, so a check for a delay of at least zero tells whether
  // there is one.
  milliseconds delay{-1};
  uint64_t gen = 0;
};
// Calls the timer's function at once to get its message. The any_cast throws if the message is of
// another type, which fails the test.
Armed armed(const tui::Cmd& cmd) {
  const auto* tick = cmd.target<tui::TickCmd>();
  if (tick == nullptr) return {};
  const tui::Msg m = tick->fn(std::chrono::system_clock::time_point{});
  return {tick->delay, std::any_cast<liveRefreshTickMsg>(m).gen};
}

class LiveRefreshTest : public ::testing::Test {
 protected:
  FixedRandom random_;
  // Built from random_, which therefore has to be declared above it.
  LiveRefresh live_{{}, random_.source()};
};

// The expected delays fit 30 s × (0.8 + 0.4 × r). For r = 0.999999 that is 35999.988 ms, cut to
// 35999; r = 7 is held to 1 and gives 36000.
TEST_F(LiveRefreshTest, IntervalVariesByAFifthEitherWay) {
  struct Case {
    const char* name;
    double random;
    milliseconds want;
  };
  const Case cases[] = {
      {"lowest", 0.0, milliseconds(24'000)},
      {"middle", 0.5, milliseconds(30'000)},
      {"near the top", 0.999'999, milliseconds(35'999)},
      {"a source out of range is held to it", 7.0, milliseconds(36'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *random_.value = c.random;
    EXPECT_EQ(armed(live_.Listed(false)).delay, c.want);
  }
}

TEST_F(LiveRefreshTest, FailuresBackOffUpToFiveMinutesAndSuccessResets) {
  // The delay after 1..6 failures in a row, without jitter.
  const int64_t nominal[] = {60, 120, 240, 300, 300, 300};
  for (int f = 1; f <= 6; ++f) {
    SCOPED_TRACE(f);
    for (double r : {0.0, 0.5, 0.999'999}) {
      *random_.value = r;
      // A fresh object for each run, so the count of failures starts at zero. Listed comes next
      // because Failed arms nothing before a first listing.
      LiveRefresh live({}, random_.source());
      live.Listed(false);
      Armed a;
      for (int i = 0; i < f; ++i) a = armed(live.Failed());
      if (r == 0.5) {
        EXPECT_EQ(a.delay, seconds(nominal[f - 1]));
      }
      // Jitter may shorten a delay by a fifth but can't push it past the cap: the fourth failure
      // has a nominal 300 s, and 300 × 1.2 = 360 is still held to 300.
      EXPECT_GE(a.delay, seconds(nominal[f - 1]) * 8 / 10);
      EXPECT_LE(a.delay, seconds(300)) << "never later than five minutes, jitter or not";
      EXPECT_EQ(live.ShowFailure(), f >= 2) << "a line from the second failure in a row on";
    }
  }

  live_.Listed(false);
  live_.Failed();
  *random_.value = 0.5;
  // With r at 0.5 the jitter is nil, so exactly 30 s shows that the doubling was undone and not
  // just reduced.
  EXPECT_EQ(armed(live_.Listed(true)).delay, seconds(30));
  EXPECT_EQ(live_.failures(), 0);
  EXPECT_FALSE(live_.ShowFailure());

  live_.Failed();
  live_.Failed();
  ASSERT_TRUE(live_.ShowFailure());
  EXPECT_EQ(armed(live_.ManualRefresh()).delay, seconds(30)) << "a manual refresh resets it";
  EXPECT_FALSE(live_.ShowFailure());
}

TEST_F(LiveRefreshTest, ATimerStartsAListingOnlyWhereAndWhenItMay) {
  struct Case {
    const char* name;
    bool on_screen, logged_in, manual, background_running, stale;
    bool fetch, rearmed, stops;
  };
  const Case cases[] = {
      {"inbox or thread shown", true, true, false, false, false, true, false, false},
      {"another screen", false, true, false, false, false, false, true, false},
      {"a manual listing under way", true, true, true, false, false, false, true, false},
      {"a background listing under way", true, true, false, true, false, false, true, false},
      {"a timer made stale", true, true, false, false, true, false, false, false},
      {"the session ended", true, false, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRefresh live({}, random_.source());
    Armed a = armed(live.Listed(false));
    if (c.background_running) {
      // The first Tick starts a listing that is left unfinished. ManualRefresh then arms a newer
      // timer, whose generation is current, so the Tick under test is refused for the running
      // listing and not for being stale.
      ASSERT_TRUE(live.Tick(a.gen, true, true, false).fetch);
      a = armed(live.ManualRefresh());  // a timer that fires while it runs
    }
    // A second listing arms a newer timer, which makes the generation in a out of date.
    if (c.stale) live.Listed(false);
    const uint64_t epoch = live.epoch();
    LiveTick t = live.Tick(a.gen, c.on_screen, c.logged_in, c.manual);
    EXPECT_EQ(t.fetch, c.fetch);
    // A Tick that fetches arms nothing itself; the next timer comes from the listing's outcome,
    // through Listed or Failed. A stale Tick arms nothing either, as a newer timer is already on
    // its way.
    EXPECT_EQ(armed(t.next).delay >= milliseconds(0), c.rearmed);
    EXPECT_EQ(!live.running(), c.stops);
    // The epoch changes when the session ends and stays the same in the other cases.
    EXPECT_EQ(live.epoch() != epoch, c.stops);
    if (c.fetch) {
      EXPECT_TRUE(live.inFlight());
      EXPECT_FALSE(live.Tick(a.gen, true, true, false).fetch) << "a timer fires once";
    }
  }
}

TEST_F(LiveRefreshTest, NothingRunsBeforeTheFirstListingOrAfterStop) {
  EXPECT_FALSE(live_.running());
  EXPECT_FALSE(live_.ManualRefresh());
  EXPECT_FALSE(live_.Failed());
  const Armed a = armed(live_.Listed(false));
  live_.Stop();
  // The generation was current until Stop, so this shows that Stop makes a pending timer harmless:
  // no fetch and no new timer.
  EXPECT_FALSE(live_.Tick(a.gen, true, true, false).fetch);
  EXPECT_FALSE(live_.Tick(a.gen, true, true, false).next);
  EXPECT_FALSE(live_.Failed()) << "a late failure of the ended session arms nothing";
}

api::ThreadSummary thread(std::string hash, int64_t unread, bool muted = false) {
  api::ThreadSummary t;
  t.SenderHash = std::move(hash);
  t.UnreadCount = unread;
  t.IsMuted = muted;
  return t;
}

// Rises are summed for each sender and falls are not subtracted: a going 1 to 0 while b goes 0 to
// 2 gives 2, not 1. A sender absent before counts from zero, so c at 4 and a going 1 to 2 give 5.
// Muted senders add nothing.
TEST(LiveListingTest, NewUnreadMessages) {
  const UnreadBySender before = unreadBySender({thread("a", 1), thread("b", 0), thread("m", 2)});
  struct Case {
    const char* name;
    std::vector<api::ThreadSummary> after;
    int64_t count;  // how many are new
  };
  const Case cases[] = {
      {"nothing new", {thread("a", 1), thread("b", 0)}, 0},
      {"fewer unread", {thread("a", 0), thread("b", 0)}, 0},
      {"a count rises", {thread("a", 3), thread("b", 0)}, 2},
      {"a read thread gets one", {thread("a", 1), thread("b", 1)}, 1},
      {"a new sender, and one more", {thread("c", 4), thread("a", 2)}, 5},
      {"a new sender, all read", {thread("c", 0)}, 0},
      {"a muted sender", {thread("m", 5, true)}, 0},
      {"one falls as another rises", {thread("a", 0), thread("b", 2)}, 2},
      {"saturates",
       {thread("c", std::numeric_limits<int64_t>::max()), thread("d", 5)},
       std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(newUnreadCount(before, c.after), c.count);
    EXPECT_EQ(newUnreadArrived(before, c.after), c.count > 0);
  }
}

// Unlike the count of new messages, the total includes muted senders: 2 + 1 muted gives 3. A
// negative count adds zero and does not lower the sum.
TEST(LiveListingTest, TitleFromTheUnreadCount) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* name;
    std::vector<api::ThreadSummary> threads;
    std::string title;
  };
  const Case cases[] = {
      {"no threads", {}, "zelvo"},
      {"all read", {thread("a", 0)}, "zelvo"},
      {"summed", {thread("a", 2), thread("b", 1, true)}, "zelvo (3 unread)"},
      {"negative counts count as none", {thread("a", -4), thread("b", 1)}, "zelvo (1 unread)"},
      {"saturates",
       {thread("a", kMax), thread("b", 5)},
       "zelvo (" + std::to_string(kMax) + " unread)"},
      {"a sender's hash never reaches it", {thread("\x1b]2;pwned\a", 1)}, "zelvo (1 unread)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windowTitle(unreadTotal(c.threads)), c.title);
    // The title goes between ESC ] 2 ; and ESC \, the terminal sequence that sets a window title.
    EXPECT_EQ(windowTitleSequence(unreadTotal(c.threads)), "\x1b]2;" + c.title + "\x1b\\");
  }
}

}  // namespace
}  // namespace zelvo::ui
