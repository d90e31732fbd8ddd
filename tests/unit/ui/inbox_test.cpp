#include "ui/inbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "standin/pgp.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui/styles/theme.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

using TimePoint = std::chrono::system_clock::time_point;

// 2026-03-07 09:05:00 UTC; the tests run with TZ=UTC so local dates are fixed.
constexpr int64_t kNow = 1772874300;

// The model's clock and relativeTime take a time_point while listings hold a Time, so the fixed
// moment is needed in both forms.
TimePoint at(int64_t unix) { return TimePoint{seconds(unix)}; }

api::ThreadSummary thread(std::string hash, int64_t unread = 0, bool muted = false,
                          int64_t count = 1) {
  api::ThreadSummary t;
  t.SenderHash = std::move(hash);
  t.UnreadCount = unread;
  t.IsMuted = muted;
  t.MessageCount = count;
  // 300 seconds before the fixed clock, which the rows show as "5m ago". Tests that need another
  // age overwrite this field.
  t.LastMessageAt = Time::FromUnix(kNow - 300);
  return t;
}

// The screen as plain text: zones scanned, styles removed.
std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

class InboxTest : public ::testing::Test {
 protected:
  // A started model that has had no listing yet, so it is still loading. The session is the
  // fixture's, shared by all models a test makes.
  inboxModel model(int w = 80, int h = 24) {
    inboxModel m = newInboxModel(session_);
    // Without the fixed clock the ages would be counted from the real time and the expected row
    // texts would not hold.
    m.clock = [] { return at(kNow); };
    m.SetSize(w, h);
    // As the root model starts it: the spinner turns (its commands are not run).
    (void)m.Init();
    return m;
  }
  // A model with `threads` listed and the account's key claimed.
  inboxModel listed(std::vector<api::ThreadSummary> threads, int w = 80, int h = 24) {
    inboxModel m = model(w, h);
    // The listing is handed in as if a fetch had answered; the leading true says the account has a
    // claimed key. The command Update returns is dropped.
    m.Update(threadsLoadedMsg{{true, std::move(threads)}});
    return m;
  }

  // Members are built in this order, so the temporary config home and the time zone are in place
  // before the session is made, and they outlive it.
  TempConfigHome home_;
  testing::UTCZone utc_;
  std::shared_ptr<Session> session_ =
      std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));
};

TEST(ShortSenderTest, ShortensLongHashesAndCleansThem) {
  struct Case {
    const char* name;
    std::string hash, want;
  };
  const Case cases[] = {
      {"16 characters", "0123456789abcdef", "01234567\u2026cdef"},
      {"12 characters whole", "0123456789ab", "0123456789ab"},
      {"13 characters", "0123456789abc", "01234567\u20269abc"},
      {"empty", "", ""},
      {"escape sequence removed", "ab\x1b[2Jcd", "ab[2Jcd"},
      {"control in the cut-off tail", "abcdefgh\x1b]0;x\x07zzzzwxyz", "abcdefgh\u2026wxyz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortSender(c.hash), c.want);
  }
}

TEST(RelativeTimeTest, Boundaries) {
  // This test has no fixture, so it sets the zone itself: "Mar 5" and "09:05" below are local
  // time.
  testing::UTCZone utc;
  const Time now = Time::FromUnix(kNow);
  struct Case {
    const char* name;
    Time t;
    std::string want;
  };
  // Units are rounded down: 59m59s is 3599 seconds, which gives 59 whole minutes. A time in the
  // future counts as "just now" and a zero time gives no text. From 48 hours on the date is shown,
  // without its year, so the moment 365 days back reads "Mar 7" just like today.
  const Case cases[] = {
      {"zero time", Time{}, ""},
      {"59 seconds", now.Add(-seconds(59)), "just now"},
      {"in the future", now.Add(minutes(5)), "just now"},
      {"60 seconds", now.Add(-seconds(60)), "1m ago"},
      {"59m59s", now.Add(-(minutes(59) + seconds(59))), "59m ago"},
      {"one hour", now.Add(-hours(1)), "1h ago"},
      {"47h59m", now.Add(-(hours(47) + minutes(59))), "47h ago"},
      {"48 hours is a date", now.Add(-hours(48)), "Mar 5"},
      {"a year back", Time::FromUnix(kNow - 86400 * 365), "Mar 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relativeTime(c.t, at(kNow)), c.want);
  }
  EXPECT_EQ(monthDayTime(now), "Mar 7 09:05");
}

TEST_F(InboxTest, RowsFitTheirWidth) {
  struct Case {
    const char* name;
    api::ThreadSummary t;
    int width;
    std::string want;  // the row's text, trailing blanks removed
  };
  // The right part, "5m ago  ·  7 msgs", takes 17 columns and a blank goes before it; the left
  // part gets the rest. At width 61 the text has 49 columns, which leaves 31 for a left part of
  // 32, so "muted" becomes "mut…". At width 40 it has 28, which leaves ten. The left part keeps at
  // least four, so at width 30, with 18 columns, it is the right part that loses its end.
  const Case cases[] = {
      {"plain", thread("0123456789ab", 0, false, 1), 60,
       "Sender  0123456789ab           5m ago  \u00b7  1 msgs"},
      {"unread and muted with one space to spare", thread("0123456789abcdef", 3, true, 7), 62,
       "Sender  01234567\u2026cdef  \u25cf3  muted 5m ago  \u00b7  7 msgs"},
      {"left part cut by one", thread("0123456789abcdef", 3, true, 7), 61,
       "Sender  01234567\u2026cdef  \u25cf3  mut\u2026 5m ago  \u00b7  7 msgs"},
      {"left part cut to fit", thread("0123456789abcdef", 3, true, 7), 40,
       "Sender  0\u2026 5m ago  \u00b7  7 msgs"},
      {"left part never under four", thread("0123456789abcdef", 3, true, 1), 34,
       "Sen\u2026 5m ago  \u00b7  1 msgs"},
      {"a row too narrow for both is cut, not wrapped", thread("abc", 0, false, 1234567), 30,
       "Sen\u2026 5m ago  \u00b7  12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The thread under test is the second of two, so it is drawn at index 1 as a row that is not
    // selected.
    inboxModel m = listed({thread("other"), c.t}, c.width);
    std::string row = plain(m.renderRow(1, false));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, "   " + c.want);
    // Measured again without the trimming above, because blanks that pad the row could push it
    // past the panel just as text could.
    EXPECT_LE(tui::Width(plain(m.renderRow(1, false))), styles::PanelContentWidth(c.width));
  }
}

TEST_F(InboxTest, ViewFitsTheTerminal) {
  std::vector<api::ThreadSummary> many;
  for (int i = 0; i < 40; ++i) many.push_back(thread("sender-" + std::to_string(i), i % 3));
  for (auto [w, h] : {std::pair{80, 24}, {200, 60}, {40, 14}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    inboxModel m = listed(many, w, h);
    const std::string view = plain(m.View());
    EXPECT_LE(tui::Height(view), h);
    EXPECT_LE(tui::Width(view), w);
    EXPECT_NE(view.find("40 threads"), std::string::npos);
  }
  // An error of three lines and the notes take their rows from the list, and
  // the help panel its place: the buttons, the help line and the status stay
  // on screen.
  std::string long_err = "save settings: ";
  // Twelve repeats of 44 characters after the 15 of the prefix make 543, enough to need three
  // lines even at 200 columns.
  for (int i = 0; i < 12; ++i) long_err += "the configuration directory is not writable ";
  for (auto [w, h] : {std::pair{80, 24}, {120, 40}, {200, 60}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " with an error");
    inboxModel m = listed(many, w, h);
    // The last of 40 threads is selected while the list still has its full height. The note and
    // the error then take rows from it, so the view has to scroll further to keep that row in
    // sight.
    m.list.Select(39, 40, m.listHeight());
    m.liveNote = "background refresh failed 3 times in a row";
    m.Update(errMsg{Error(long_err), m.origin.tag});
    for (const bool help : {false, true}) {
      // The second pass goes on with the same model, so the help is drawn together with the error
      // and the note already there.
      if (help) m.Update(tui::KeyMsg{"?"});
      const std::string view = plain(m.View());
      EXPECT_LE(tui::Height(view), h) << view;
      EXPECT_NE(view.find("j/k move"), std::string::npos) << view;
      EXPECT_NE(view.find("background refresh failed"), std::string::npos) << view;
      // The help takes the list's place; without it the selection is in view.
      const std::string shown = help ? "Navigation" : "\u25b8 Sender  sender-39";
      EXPECT_NE(view.find(shown), std::string::npos) << view;
      EXPECT_NE(view.find("directory is not writable the configuration"), std::string::npos)
          << "wrapped, not cut at one line\n"
          << view;
    }
  }
}

// A listing that failed says so and leaves the cause to the banner: nothing
// is known yet of a key on the account.
TEST_F(InboxTest, AFailedFirstListingNamesItsCauseNotAMissingKey) {
  inboxModel m = model();
  // No listing has come before this error, so the list's place has to be filled by a text that
  // fits a failed load. The error carries the model's own tag; without it the inbox would ignore
  // it.
  m.Update(errMsg{Error("load threads: network: connection refused"), m.origin.tag});
  const std::string view = plain(m.View());
  EXPECT_EQ(view.find("No claimed PGP key"), std::string::npos) << view;
  EXPECT_NE(view.find("The threads could not be listed"), std::string::npos) << view;
  EXPECT_NE(view.find("load threads: network: connection refused"), std::string::npos) << view;
}

// A key that is not the account's claimed key is named under the header:
// every message to the account would fail to decrypt with it.
TEST_F(InboxTest, AKeyThatIsNotTheAccountsIsNamed) {
  const std::string account = "0123456789ABCDEF0123456789ABCDEF01234567";
  struct Case {
    const char* name;
    std::string key;
    bool unlocked;
    bool warned;
  };
  // The key may be named by its full fingerprint or by the last 16 digits of it: 89ABCDEF01234567
  // is how the account's 40 digits end. Both count as the same key. While the key is locked there
  // is no warning, even for one that does not match.
  for (const Case& c : {Case{"the account's key", account, true, false},
                        Case{"its GnuPG key ID", "89ABCDEF01234567", true, false},
                        Case{"another key", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, true},
                        Case{"locked", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false, false}}) {
    SCOPED_TRACE(c.name);
    inboxModel m = listed({thread("a")});
    api::PgpKeyStatus key;
    key.Fingerprint = account;
    // Both messages are needed: this one brings the account's fingerprint, the next the name of
    // the key at hand, and the warning comes from comparing the two.
    m.Update(accountLoadedMsg{key});
    m.Update(inboxKeyStateMsg{c.unlocked, false, c.key});
    const std::string view = plain(m.View());
    EXPECT_EQ(view.find("this key is not the account's key") != std::string::npos, c.warned)
        << view;
    EXPECT_LE(tui::Height(view), 24);
  }
}

TEST_F(InboxTest, ListStates) {
  struct Case {
    const char* name;
    std::optional<threadsLoadedMsg> loaded;
    std::string want;
  };
  // Without a message the model stays as it was started, which is the loading state. An empty
  // listing means two different things depending on its first value: no claimed key, or a claimed
  // key and no threads yet.
  const Case cases[] = {
      {"loading", std::nullopt, "loading threads\u2026"},
      {"no claimed key", threadsLoadedMsg{{false, {}}}, "No claimed PGP key on this account."},
      {"no claimed key: the way to one", threadsLoadedMsg{{false, {}}},
       "Or press u to make a key here and claim it."},
      {"empty", threadsLoadedMsg{{true, {}}}, "Inbox empty. Compose with c."},
      {"rows", threadsLoadedMsg{{true, {thread("abc")}}}, "\u25b8 Sender  abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inboxModel m = model();
    if (c.loaded) m.Update(*c.loaded);
    EXPECT_NE(plain(m.View()).find(c.want), std::string::npos) << plain(m.View());
  }
}

TEST_F(InboxTest, ListHeightFollowsTheTerminal) {
  // Below 20 rows the blank rows and the panel's padding go to the list.
  EXPECT_EQ(model(80, 13).listHeight(), 6);
  // The rows around the list take seven here, more than the terminal has, but the height never
  // goes below one row.
  EXPECT_EQ(model(80, 5).listHeight(), 1);
  EXPECT_EQ(model(80, 19).listHeight(), 12);
  // From 20 rows on, ten go to what is around the list: 20 leaves 10 and 24 leaves 14. One row
  // less, at 19, takes just seven and leaves 12, so the list gets shorter when the terminal grows
  // from 19 to 20.
  EXPECT_EQ(model(80, 20).listHeight(), 10);
  EXPECT_EQ(model(80, 24).listHeight(), 14);
}

// A terminal made smaller keeps the selected thread on screen.
TEST_F(InboxTest, AShorterTerminalKeepsTheSelectionInView) {
  std::vector<api::ThreadSummary> many;
  for (int i = 0; i < 30; ++i) many.push_back(thread("s" + std::to_string(i)));
  inboxModel m = listed(many, 80, 40);
  m.list.Select(25, 30, m.listHeight());
  // Fourteen rows cannot show 26 threads from the top, so the new size has to scroll the list as
  // well as shorten it.
  m.SetSize(80, 14);
  EXPECT_EQ(m.list.cursor.Index, 25);
  EXPECT_NE(plain(m.View()).find("\u25b8 Sender  s25"), std::string::npos) << plain(m.View());
}

// A refresh keeps the selection on its sender wherever the listing puts it,
// and the inbox entered from a thread selects that thread.
TEST_F(InboxTest, TheSelectionFollowsItsSender) {
  inboxModel m = listed({thread("a"), thread("b"), thread("c")});
  m.list.Select(1, 3, m.listHeight());
  // The new thread pushes "b" from index 1 to index 2; a selection kept by index would now be on
  // "a".
  m.Update(threadsLoadedMsg{{true, {thread("new"), thread("a"), thread("b"), thread("c")}}});
  EXPECT_EQ(m.selectedSender(), "b");

  inboxModel back = model();
  // Set before the first listing, when there is no row to select yet. The listing then puts the
  // cursor on that sender instead of on the first row.
  back.keepSender = "c";
  back.Update(threadsLoadedMsg{{true, {thread("a"), thread("b"), thread("c")}}});
  EXPECT_EQ(back.selectedSender(), "c");
  back.Update(threadsLoadedMsg{{true, {thread("c"), thread("a")}}});
  EXPECT_EQ(back.selectedSender(), "c") << "kept by the listings that follow too";
}

TEST_F(InboxTest, AShorterListingKeepsTheCursorInRange) {
  inboxModel m = listed({thread("a"), thread("b"), thread("c"), thread("d"), thread("e")});
  m.list.cursor.Jump(3, 5, m.listHeight());
  // The cursor is on "d", the last row of this listing, so it stays. The next listing has two rows
  // and no "d", so the cursor moves back to the last valid index, 1.
  m.Update(threadsLoadedMsg{{true, {thread("a"), thread("b"), thread("c"), thread("d")}}});
  EXPECT_EQ(m.list.cursor.Index, 3);
  m.Update(threadsLoadedMsg{{true, {thread("a"), thread("b")}}});
  EXPECT_EQ(m.list.cursor.Index, 1);
  EXPECT_EQ(m.status, "2 threads");
}

// What a key does, named by the message its command yields.
std::string outcome(const tui::Msg& msg) {
  // An empty message stands for a key that leads to no command. For a failed request the visit
  // number is cut from the origin, so "inbox#2" is named "inbox" and the expected texts do not
  // depend on how many screens were made before.
  if (!msg.has_value()) return "none";
  if (const auto* n = As<navigateMsg>(msg)) return "navigate " + std::string(ScreenName(n->screen));
  if (const auto* o = As<openThreadMsg>(msg)) return "open " + o->senderHash;
  if (As<tui::QuitMsg>(msg)) return "quit";
  // A request that reached the absent service: named by the screen that
  // asked, without the number of its visit.
  if (const auto* e = As<errMsg>(msg))
    return "request (" + e->origin.substr(0, e->origin.find('#')) + ")";
  if (As<threadsLoadedMsg>(msg)) return "listing";
  return "other";
}

TEST_F(InboxTest, KeysAndButtons) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool empty = false;
    std::string want;
  };
  // From the list, "tab" goes to the first button and "shift+tab" round to the last. With a button
  // focused, "enter" presses it instead of opening a thread, while letters keep their meaning. On
  // an empty list "enter" and "m" have no thread to act on and must yield nothing.
  const Case cases[] = {
      {"c composes", {"c"}, false, "navigate compose"},
      {"d decrypts a paste", {"d"}, false, "navigate paste-decrypt"},
      {"s opens the settings", {"s"}, false, "navigate settings"},
      {"u unlocks", {"u"}, false, "navigate unlock"},
      {"q quits", {"q"}, false, "quit"},
      {"enter opens the selected thread", {"j", "enter"}, false, "open b"},
      {"enter on an empty list", {"enter"}, true, "none"},
      {"m on an empty list", {"m"}, true, "none"},
      {"r refreshes", {"r"}, false, "request (inbox)"},
      {"ctrl+r refreshes", {"ctrl+r"}, false, "request (inbox)"},
      {"enter on a focused button presses it", {"tab", "enter"}, false, "navigate compose"},
      {"letters work while the bar has focus", {"tab", "tab", "s"}, false, "navigate settings"},
      {"the last button", {"shift+tab", " "}, false, "navigate settings"},
      {"tab alone", {"tab"}, false, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inboxModel m = c.empty ? listed({}) : listed({thread("a"), thread("b")});
    tui::Cmd cmd;
    // Each key replaces the command of the one before, so just the last key's command is run and
    // judged.
    for (const std::string& k : c.keys) cmd = m.Update(tui::KeyMsg{k});
    EXPECT_EQ(outcome(RunCmd(cmd)), c.want);
  }
}

TEST_F(InboxTest, RefreshShowsTheSpinnerOnlyInTheHeader) {
  inboxModel m = listed({thread("a")});
  m.Update(errMsg{Error("boom"), m.origin.tag});
  EXPECT_EQ(m.err, "boom");
  // The command is not run: loading is set and the old error cleared by the key press itself,
  // before any answer. The rows already listed stay on screen meanwhile.
  m.Update(tui::KeyMsg{"r"});
  EXPECT_TRUE(m.loading);
  EXPECT_EQ(m.err, "");
  EXPECT_NE(plain(m.View()).find("Sender  a"), std::string::npos);
}

// A listing fetched in the background: the rows change only when the listing
// did, without the spinner, and the cursor stays with its sender.
// An idle inbox costs nothing: the spinner turns while the listing loads and
// stops with its next tick after that; a refresh turns it again.
TEST_F(InboxTest, TheSpinnerTurnsOnlyWhileLoading) {
  // Takes the function out of a tick command and calls it at once, so the test does not wait for
  // the timer. A command that is not a tick gives an empty message.
  auto fire = [](const tui::Cmd& c) {
    const auto* t = c.target<tui::TickCmd>();
    return t != nullptr ? t->fn({}) : tui::Msg();
  };
  inboxModel m = model();
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.spinner.Turning());
  // The command from Init was dropped by the fixture, so the first tick is asked of the spinner
  // itself. Later ones are taken from what Update returns.
  const tui::Cmd next = m.Update(fire(m.spinner.Tick()));
  EXPECT_NE(next.target<tui::TickCmd>(), nullptr) << "turning while loading";
  m.Update(threadsLoadedMsg{{true, {thread("a")}}});
  // This tick was already under way when the listing arrived. It still reaches the model, and it
  // is the one that ends the turning by asking for no other.
  EXPECT_FALSE(m.Update(fire(next))) << "no tick after the listing";
  EXPECT_FALSE(m.spinner.Turning());
  m.Update(tui::KeyMsg{"r"});
  EXPECT_TRUE(m.loading);
  EXPECT_TRUE(m.spinner.Turning()) << "a refresh turns it again";
}

TEST_F(InboxTest, BackgroundListingKeepsTheCursorOnItsSender) {
  struct Case {
    const char* name;
    std::vector<api::ThreadSummary> listing;
    bool changed;
    std::string selected;  // the sender under the cursor afterwards
  };
  const std::vector<api::ThreadSummary> before = {thread("a"), thread("b"), thread("c", 1)};
  // The cursor starts on "b" at index 1. When "b" is gone the index stays if it can: in {a, c, d}
  // that is "c". With "a" alone index 1 is past the end, so it falls to 0.
  const Case cases[] = {
      {"the same listing", before, false, "b"},
      {"a new sender on top",
       {thread("n", 1), thread("a"), thread("b"), thread("c", 1)},
       true,
       "b"},
      {"the sender moves up with a new message",
       {thread("b", 1), thread("a"), thread("c", 1)},
       true,
       "b"},
      {"the sender is gone: the same row", {thread("a"), thread("c", 1), thread("d")}, true, "c"},
      {"the sender is gone with the rows below", {thread("a")}, true, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inboxModel m = listed(before);
    m.list.cursor.Jump(1, 3, m.listHeight());
    // An error and a status are put there first to show what a refresh does with them: an
    // unchanged listing leaves both, a changed one clears the error and writes the new count.
    m.Update(errMsg{Error("mute: boom"), m.origin.tag});
    m.status = "muted thread";
    m.Update(threadsRefreshedMsg{{true, c.listing}});
    EXPECT_FALSE(m.loading) << "no spinner";
    EXPECT_EQ(m.threads[static_cast<size_t>(m.list.cursor.Index)].SenderHash, c.selected);
    EXPECT_EQ(m.status, c.changed ? std::to_string(c.listing.size()) + " threads" : "muted thread");
    EXPECT_EQ(m.err, c.changed ? "" : "mute: boom");
  }

  // Not yet claimed, then claimed: a change even with the same rows.
  inboxModel m = model();
  m.Update(threadsLoadedMsg{{false, before}});
  // The result says whether anything changed. The first call changes just the claimed mark and
  // returns true; the second finds rows and mark alike and returns false.
  EXPECT_TRUE(m.takeRefreshed({true, before}));
  EXPECT_TRUE(m.claimed);
  EXPECT_FALSE(m.takeRefreshed({true, before}));
}

TEST_F(InboxTest, RepeatedBackgroundFailuresShowOneMutedLine) {
  inboxModel m = listed({thread("a")});
  const int lines = tui::Height(m.View());
  // The note is 245 characters long and would take four rows if it were wrapped. One more row than
  // before shows that it is cut instead.
  m.liveNote = "background refresh failed 2 times in a row (" + std::string(200, 'x') + ")";
  const std::string view = plain(m.View());
  EXPECT_EQ(tui::Height(m.View()), lines + 1);
  EXPECT_NE(view.find("background refresh failed 2 times"), std::string::npos);
  // Walks the view row by row. The last row may have no newline, so its end is set to the end of
  // the text, which also ends the loop.
  for (size_t at = 0, end; at < view.size(); at = end + 1) {
    end = view.find('\n', at);
    if (end == std::string::npos) end = view.size();
    EXPECT_LE(tui::Width(view.substr(at, end - at)), 80);
  }
}

TEST_F(InboxTest, HelpTogglesEvenWithTheBarFocused) {
  inboxModel m = listed({thread("a")});
  m.Update(tui::KeyMsg{"tab"});
  m.Update(tui::KeyMsg{"?"});
  EXPECT_TRUE(m.showHelp);
  EXPECT_NE(plain(m.View()).find("Navigation"), std::string::npos);
  m.Update(tui::KeyMsg{"?"});
  EXPECT_FALSE(m.showHelp);
}

TEST_F(InboxTest, ErrorsOfOtherScreensAreNotShown) {
  inboxModel m = listed({thread("a")});
  // An error is taken when its origin is this model's own tag. One with another screen's tag, such
  // as a late answer, or with no origin leaves the line empty. The one taken loses its control
  // byte before it is shown.
  m.Update(errMsg{Error("late"), "thread#1"});
  EXPECT_EQ(m.err, "");
  m.Update(errMsg{Error("no origin")});
  EXPECT_EQ(m.err, "");
  m.Update(errMsg{Error("net\x1b[31mwork"), m.origin.tag});
  EXPECT_EQ(m.err, "net[31mwork");
}

TEST_F(InboxTest, MuteResultsMarkTheThread) {
  inboxModel m = listed({thread("a"), thread("b", 0, true)});
  m.Update(muteDoneMsg{"b", false});
  EXPECT_FALSE(m.threads[1].IsMuted);
  EXPECT_EQ(m.status, "unmuted thread");
  // A sender that is not in the listing marks no thread, but the status still tells the result.
  m.Update(muteDoneMsg{"nobody", true});
  EXPECT_EQ(m.status, "muted thread");
}

TEST_F(InboxTest, MouseOpensRowsAndPressesButtons) {
  std::vector<api::ThreadSummary> ts;
  for (int i = 0; i < 30; ++i) ts.push_back(thread("t" + std::to_string(i)));
  inboxModel m = listed(ts);
  // Wheel moves the cursor; a click on a drawn row opens it.
  m.Update(tui::MouseMsg{0, 0, tui::MouseButton::WheelDown, tui::MouseAction::Press});
  EXPECT_EQ(m.list.cursor.Index, 1);
  // The scan records where each zone was drawn; without it the lookup below would have no position
  // for the row.
  tui::zone::Scan(m.View());
  const auto row = tui::zone::Get("thread-4");
  ASSERT_TRUE(row.has_value());
  // The click acts on the release of the button, and it moves the cursor to the row as well as
  // opening it.
  tui::Cmd cmd = m.Update(
      tui::MouseMsg{row->x0 + 3, row->y0, tui::MouseButton::Left, tui::MouseAction::Release});
  EXPECT_EQ(outcome(RunCmd(cmd)), "open t4");
  EXPECT_EQ(m.list.cursor.Index, 4);
  // Rows outside the window have no zone.
  EXPECT_FALSE(tui::zone::Get("thread-29").has_value());

  for (auto [zone, want] : {std::pair{"inbox-compose", "navigate compose"},
                            {"inbox-decrypt", "navigate paste-decrypt"},
                            {"inbox-settings", "navigate settings"},
                            {"inbox-refresh", "request (inbox)"}}) {
    SCOPED_TRACE(zone);
    // Scanned anew for each button, because the update before may have changed what is drawn and
    // where.
    tui::zone::Scan(m.View());
    const auto b = tui::zone::Get(zone);
    ASSERT_TRUE(b.has_value());
    cmd = m.Update(tui::MouseMsg{b->x0, b->y0, tui::MouseButton::Left, tui::MouseAction::Release});
    EXPECT_EQ(outcome(RunCmd(cmd)), want);
  }
}

TEST_F(InboxTest, HeaderShowsTheKeyAndFingerprint) {
  inboxModel m = listed({thread("a")});
  std::string head = plain(m.renderHeader());
  EXPECT_NE(head.find("key\u25cb"), std::string::npos);
  api::PgpKeyStatus key;
  key.Fingerprint = "0123456789ABCDEF0123456789ABCDEF89ABCDEF";
  // The account goes into the shared session too, as the check further down shows. The header
  // shows the last eight digits of the fingerprint.
  m.Update(accountLoadedMsg{key});
  head = plain(m.renderHeader());
  EXPECT_NE(head.find("fp 89ABCDEF \u00b7 key\u25cb"), std::string::npos);
  EXPECT_EQ(tui::Width(head), 78);
  ASSERT_TRUE(session_->Account().has_value());
  // The key mark follows the keyring's state as read in the background.
  EXPECT_NE(As<inboxKeyStateMsg>(RunCmd(m.readKeyState())), nullptr);
  // The first value says the key is unlocked and turns the mark from hollow to filled; the second
  // changes its label from "key" to "gpg".
  m.Update(inboxKeyStateMsg{true, false});
  EXPECT_NE(plain(m.renderHeader()).find("key\u25cf"), std::string::npos);
  m.Update(inboxKeyStateMsg{true, true});
  EXPECT_NE(plain(m.renderHeader()).find("gpg\u25cf"), std::string::npos);
}

// Against the stand-in: the listing, and a mute the service then reports.
TEST(InboxServiceTest, ListsAndMutesAgainstTheService) {
  TempConfigHome home;
  standin::testing::Standin standin;
  const auto tokens = standin.Login();
  auto pair = standin::pgp::GenerateKeyPair("Reader <reader@example.invalid>");
  ASSERT_TRUE(pair.ok());
  // The key has to be claimed before the listing is fetched, since the listing's claimed mark is
  // checked below.
  ASSERT_EQ(standin.service().AdminClaimKey("demo", pair->public_armored).status, 200);
  auto session = std::make_shared<Session>(FileSourceConfig(standin.url()),
                                           TokensWith(tokens.access, tokens.refresh));
  inboxModel m = newInboxModel(session);
  m.SetSize(80, 24);
  tui::Msg listing = RunCmd(m.fetch());
  ASSERT_NE(As<threadsLoadedMsg>(listing), nullptr) << outcome(listing);
  m.Update(listing);
  ASSERT_FALSE(m.threads.empty());
  EXPECT_TRUE(m.claimed);
  // The hash and the mute state are copied before the next steps, because a later listing replaces
  // the threads they come from.
  const std::string hash = m.threads[0].SenderHash;
  const bool was = m.threads[0].IsMuted;

  tui::Msg done = RunCmd(m.muteSelected());
  ASSERT_NE(As<muteDoneMsg>(done), nullptr) << outcome(done);
  EXPECT_EQ(As<muteDoneMsg>(done)->muted, !was);
  m.Update(done);
  // The mute's result has already marked the thread in the model. Fetching again replaces that
  // mark with the service's own answer, so the checks below prove that the service stored it.
  m.Update(RunCmd(m.fetch()));
  EXPECT_EQ(m.threads[0].SenderHash, hash);
  EXPECT_EQ(m.threads[0].IsMuted, !was);

  EXPECT_NE(As<accountLoadedMsg>(RunCmd(m.fetchAccount())), nullptr);
}

// "/" filters the threads as the user types: by the start of the sender
// hash or of the age shown, without regard to case. The field takes every key
// (no letter acts as a shortcut); "enter" hands the keyboard back to the
// list with the filter kept, "esc" clears it, and a refresh keeps it.
TEST_F(InboxTest, SlashFiltersTheThreads) {
  std::vector<api::ThreadSummary> all = {thread("ab12"), thread("cd34"), thread("AB56")};
  all[1].LastMessageAt = Time::FromUnix(kNow - 7200);  // "2h ago"
  inboxModel m = listed(all);
  m.Update(tui::KeyMsg{"/"});
  ASSERT_TRUE(m.filter.Editing());
  struct Step {
    const char* typed;
    std::vector<std::string> shown;
    std::string status;
  };
  // The keys add up: "a", "aB", "aB5", then "aB" again. Matching just the start matters here: "2h
  // ago" has an "a" in it too, yet "cd34" is not shown for "a".
  const Step steps[] = {
      {"a", {"ab12", "AB56"}, "2 of 3 threads"},
      {"B", {"ab12", "AB56"}, "2 of 3 threads"},
      {"5", {"AB56"}, "1 of 3 threads"},
      {"backspace", {"ab12", "AB56"}, "2 of 3 threads"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.typed);
    m.Update(tui::KeyMsg{st.typed});
    std::vector<std::string> shown;
    for (const api::ThreadSummary& t : m.threads) shown.push_back(t.SenderHash);
    EXPECT_EQ(shown, st.shown);
    EXPECT_EQ(m.status, st.status);
  }
  // Letters that are shortcuts elsewhere are typed: "q" neither quits nor
  // leaves the field, and a date matches as shown.
  m.Update(tui::KeyMsg{"ctrl+u"});
  // These six keys spell the age of "cd34", two hours or 7200 seconds back; the other two threads
  // read "5m ago".
  for (const char* k : {"2", "h", " ", "a", "g", "o"}) m.Update(tui::KeyMsg{k});
  ASSERT_EQ(m.threads.size(), 1U);
  EXPECT_EQ(m.threads[0].SenderHash, "cd34");
  m.Update(tui::KeyMsg{"q"});
  EXPECT_EQ(m.filter.Query(), "2h agoq");
  EXPECT_TRUE(m.filter.Editing());
  // Takes the "q" out again, so the filter that "enter" keeps is "2h ago" and still has its one
  // match.
  m.Update(tui::KeyMsg{"backspace"});

  m.Update(tui::KeyMsg{"enter"});
  EXPECT_FALSE(m.filter.Editing());
  EXPECT_EQ(m.threads.size(), 1U);
  EXPECT_NE(plain(m.View()).find("/ 2h ago"), std::string::npos) << plain(m.View());
  // The new thread is five minutes old and does not match, so the kept filter hides it while the
  // total in the status rises to four.
  m.Update(threadsLoadedMsg{{true, {thread("ef78"), all[0], all[1], all[2]}}});
  ASSERT_EQ(m.threads.size(), 1U);
  EXPECT_EQ(m.status, "1 of 4 threads");
  m.Update(tui::KeyMsg{"esc"});
  EXPECT_EQ(m.threads.size(), 4U);
  EXPECT_EQ(m.status, "4 threads");
  // Clearing the filter moves the thread from index 0 of one row to index 2 of four, and the
  // selection goes with it.
  EXPECT_EQ(m.selectedSender(), "cd34");
}

}  // namespace
}  // namespace zelvo::ui
