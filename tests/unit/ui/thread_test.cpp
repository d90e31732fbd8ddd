/*
 * Drives the thread screen without a terminal: messages go into threadModel's Update, and the
 * tests look at the model's fields, its drawn view or what the returned command leads to. The
 * tests start from listed, which hands over a finished listing. Commands run in place; effect
 * reports the requests that reached the RecordingService, or else the message as outcome describes
 * it. Results are tied to their owner by sender hash or origin tag, so messages fed by hand must
 * carry the right one.
 */
#include "ui/thread.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

constexpr char kHash[] = "0123456789abcdef";

// A set ReadAt is what makes a message read; left empty it is unread. The fixed creation time is
// March 7, 09:05 in UTC, the text the row tests look for.
api::MessageSummary message(std::string id, bool read) {
  api::MessageSummary m;
  m.ID = std::move(id);
  m.SenderHash = kHash;
  m.Size = 1234;
  m.CreatedAt = Time::FromUnix(1772874300);
  if (read) m.ReadAt = Time::FromUnix(1772874400);
  return m;
}

std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

// Sums a message up as text so that tables can compare plain strings. As matches the exact type
// only, so the order of the checks does not matter. An error with the origin "thread#3" comes out
// as "request (thread)".
std::string outcome(const tui::Msg& msg) {
  if (!msg.has_value()) return "none";
  if (const auto* n = As<navigateMsg>(msg)) return "navigate " + std::string(ScreenName(n->screen));
  if (const auto* o = As<openMessageMsg>(msg)) return "open " + o->id + " of " + o->senderHash;
  if (const auto* r = As<openReplyMsg>(msg)) return "reply " + r->senderHash;
  if (As<tui::QuitMsg>(msg)) return "quit";
  // A request that reached the absent service: named by the screen that
  // asked, without the number of its visit.
  if (const auto* e = As<errMsg>(msg))
    return "request (" + e->origin.substr(0, e->origin.find('#')) + ")";
  return "other";
}

// A service on loopback that answers every request with 503 and records each
// as it arrived: method, target and body.
class RecordingService {
 public:
  // Binding comes before listening so that the port is known, and listening blocks, so it gets its
  // own thread. The constructor returns only once the server is running; until then a request or
  // the destructor's stop could come too early.
  RecordingService() {
    const auto record = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu_);
      seen_.push_back(req.method + " " + req.target + (req.body.empty() ? "" : " " + req.body));
      res.status = 503;
    };
    server_.Get(".*", record).Post(".*", record).Put(".*", record).Delete(".*", record);
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~RecordingService() {
    // Stopping makes the listening call return; only then can join finish. A thread still joinable
    // at its destruction would end the program.
    server_.stop();
    serving_.join();
  }
  RecordingService(const RecordingService&) = delete;
  RecordingService& operator=(const RecordingService&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, because the handlers add entries on the server's threads
  // while the test reads on its own.
  std::vector<std::string> Seen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread serving_;
  mutable std::mutex mu_;
  std::vector<std::string> seen_;
};

class ThreadTest : public ::testing::Test {
 protected:
  // Times are shown in the local zone: UTC here.
  testing::UTCZone utc_;

  // Returns a screen as it stands after its first listing, with the cursor already placed by the
  // model. The sender in the message has to be kHash, since a listing for another sender is
  // ignored.
  threadModel listed(std::vector<api::MessageSummary> messages, int w = 80, int h = 24) {
    threadModel m = newThreadModel(session_, kHash);
    m.SetSize(w, h);
    // As the root model starts it: the spinner turns (its commands are not run).
    (void)m.Init();
    api::ThreadMessagesResponse resp;
    resp.HasClaimedKey = true;
    resp.Messages = std::move(messages);
    m.Update(threadLoadedMsg{kHash, resp});
    return m;
  }

  // What a command leads to: the requests it makes, as the service records
  // them, or else the message it yields.
  std::string effect(const tui::Cmd& cmd) {
    // Only entries past this count belong to the command, which runs to its end inside RunCmd, so
    // its requests are recorded before the second look. When there are some, they are the result
    // and the message is ignored.
    const size_t before = service_.Seen().size();
    const tui::Msg msg = RunCmd(cmd);
    const std::vector<std::string> seen = service_.Seen();
    if (seen.size() == before) return outcome(msg);
    std::string requests;
    for (size_t i = before; i < seen.size(); ++i) requests += (i > before ? "; " : "") + seen[i];
    return requests;
  }

  // The order of these members matters: the directory redirects the configuration before a session
  // exists, and the service must have its port before session_ is built with the URL.
  TempConfigHome home_;
  RecordingService service_;
  std::shared_ptr<Session> session_ =
      std::make_shared<Session>(FileSourceConfig(service_.URL()), TokensWith("a", "r"));
};

TEST_F(ThreadTest, LandsOnTheFirstUnreadMessageOrTheLast) {
  struct Case {
    const char* name;
    std::vector<api::MessageSummary> messages;
    int want;
  };
  const Case cases[] = {
      {"first unread", {message("a", true), message("b", false), message("c", false)}, 1},
      {"all read: the last", {message("a", true), message("b", true), message("c", true)}, 2},
      {"empty", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listed(c.messages).list.cursor.Index, c.want);
  }
}

// A listing fetched in the background because the unread count moved: no
// spinner, the error line stays, and the cursor stays on its message.
TEST_F(ThreadTest, QuietListingKeepsTheCursorOnItsMessage) {
  struct Case {
    const char* name;
    std::vector<api::MessageSummary> messages;
    int want;
  };
  // In the first case the first unread message is at 2, so 1 shows that the cursor stayed on b. In
  // the second b is gone, and 1 is the first unread one.
  const Case cases[] = {
      {"a new message after it", {message("a", true), message("b", true), message("n", false)}, 1},
      {"the message is gone: where a listing lands", {message("a", true), message("n", false)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    threadModel m = listed({message("a", true), message("b", true)});
    ASSERT_EQ(m.list.cursor.Index, 1);
    // Tagged as this screen's own, otherwise the error would be ignored and there would be no line
    // to keep.
    m.Update(errMsg{Error("mute: boom"), m.origin.tag});
    api::ThreadMessagesResponse resp;
    resp.Messages = c.messages;
    m.Update(threadLoadedMsg{kHash, resp, true});
    EXPECT_EQ(m.list.cursor.Index, c.want);
    EXPECT_EQ(m.messages.size(), c.messages.size());
    EXPECT_EQ(m.err, "mute: boom");
    EXPECT_FALSE(m.loading);
  }

  // While a refresh the user asked for is under way, it is left to that one.
  threadModel m = listed({message("a", true)});
  m.Update(tui::KeyMsg{"R"});
  m.Update(threadLoadedMsg{kHash, {true, false, {message("a", true), message("n", false)}}, true});
  EXPECT_TRUE(m.loading);
  EXPECT_EQ(m.messages.size(), 1u);
  // Its failure is no screen's to show.
  EXPECT_EQ(outcome(RunCmd(m.fetchQuietly())), "request (live)");
}

TEST_F(ThreadTest, KeysAndButtons) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    bool empty = false;
    std::string want;
  };
  const std::string reply = std::string("reply ") + kHash;
  const std::string list = std::string("GET /api/messages/threads/") + kHash;
  const std::string mute =
      std::string(R"(POST /api/messages/mute {"senderHash":")") + kHash + R"(","muted":true})";
  // The cursor lands on b, the first unread message, which is why enter opens that one. In the
  // button bar the first tab reaches back and the second reply, while shift+tab enters from the
  // other end at refresh.
  const Case cases[] = {
      {"enter opens the selected message", {"enter"}, false, std::string("open b of ") + kHash},
      {"enter on an empty thread", {"enter"}, true, "none"},
      {"q goes back, it does not quit", {"q"}, false, "navigate inbox"},
      {"b goes back", {"b"}, false, "navigate inbox"},
      {"esc goes back", {"esc"}, false, "navigate inbox"},
      {"left goes back", {"left"}, false, "navigate inbox"},
      {"h goes back", {"h"}, false, "navigate inbox"},
      {"backspace goes back", {"backspace"}, false, "navigate inbox"},
      {"left with the bar focused moves the bar", {"tab", "right", "left"}, false, "none"},
      {"esc with the bar focused leaves the bar", {"tab", "esc"}, false, "none"},
      {"r replies", {"r"}, false, reply},
      {"R lists the thread again", {"R"}, false, list},
      {"m asks for the mute", {"m"}, false, mute},
      {"the back button", {"tab", "enter"}, false, "navigate inbox"},
      {"the reply button", {"tab", "tab", " "}, false, reply},
      {"the refresh button", {"shift+tab", "enter"}, false, list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    threadModel m = c.empty ? listed({}) : listed({message("a", true), message("b", false)});
    tui::Cmd cmd;
    // Only the command of the last key is kept; the earlier keys just move the focus, and their
    // commands are not run.
    for (const std::string& k : c.keys) cmd = m.Update(tui::KeyMsg{k});
    EXPECT_EQ(effect(cmd), c.want);
  }
}

// "/" narrows the messages to those whose date or state holds the text;
// "esc" clears the filter before it leaves the thread.
TEST_F(ThreadTest, SlashFiltersTheMessages) {
  threadModel m = listed({message("m1", true), message("m2", false), message("m3", true)});
  m.Update(tui::KeyMsg{"/"});
  // "unr" occurs in unread but not in read, so only m2 is left.
  for (const char* k : {"u", "n", "r"}) m.Update(tui::KeyMsg{k});
  ASSERT_EQ(m.messages.size(), 1U);
  EXPECT_EQ(m.messages[0].ID, "m2");
  EXPECT_NE(plain(m.View()).find("1 of 3 messages"), std::string::npos) << plain(m.View());
  m.Update(tui::KeyMsg{"enter"});
  EXPECT_FALSE(m.filter.Editing());
  EXPECT_EQ(As<navigateMsg>(RunCmd(m.Update(tui::KeyMsg{"esc"}))), nullptr);
  EXPECT_EQ(m.messages.size(), 3U);
  // m2 was at index 0 of the filtered list and is at 1 of the full one: the selection follows the
  // message, not the index.
  EXPECT_EQ(m.selectedID(), "m2");
}

TEST_F(ThreadTest, RowsAndStates) {
  // The cursor is on b, so its row has the marker and the row of a starts with spaces. The sender
  // hash is shortened to its first eight and last four characters.
  threadModel m = listed({message("a", true), message("b", false)});
  const std::string view = plain(m.View());
  EXPECT_NE(view.find("  Mar 7 09:05  read  1234 B"), std::string::npos) << view;
  EXPECT_NE(view.find("\u25b8 Mar 7 09:05  unread  1234 B"), std::string::npos) << view;
  EXPECT_NE(view.find("thread  01234567\u2026cdef"), std::string::npos) << view;

  EXPECT_NE(plain(listed({}).View()).find("No messages in this thread."), std::string::npos);

  // A refresh hides the rows behind the spinner; an error stays until the listing.
  m.Update(errMsg{Error("boom"), m.origin.tag});
  m.Update(tui::KeyMsg{"R"});
  EXPECT_TRUE(m.loading);
  EXPECT_EQ(m.err, "boom");
  EXPECT_EQ(plain(m.View()).find("1234 B"), std::string::npos);
  EXPECT_NE(plain(m.View()).find("loading\u2026"), std::string::npos);
}

TEST_F(ThreadTest, MuteAsksForTheOppositeUntilTheAnswerComes) {
  threadModel m = listed({message("a", true)});
  EXPECT_FALSE(m.muted);
  m.Update(muteDoneMsg{kHash, true});
  EXPECT_TRUE(m.muted);
  EXPECT_NE(plain(m.View()).find("cdef  muted"), std::string::npos);
  // Answers for another sender's thread are not this thread's.
  m.Update(muteDoneMsg{"someone-else", false});
  EXPECT_TRUE(m.muted);
  // If it were accepted, this empty listing would clear the one message.
  m.Update(threadLoadedMsg{"someone-else", {}});
  EXPECT_EQ(m.messages.size(), 1u);
  // The tag names another screen, as with an error that arrives after that screen was left.
  m.Update(errMsg{Error("late"), "inbox#1"});
  EXPECT_EQ(m.err, "");
}

TEST_F(ThreadTest, MouseOpensRowsAndPressesButtons) {
  std::vector<api::MessageSummary> many;
  for (int i = 0; i < 50; ++i) many.push_back(message("m" + std::to_string(i), true));
  threadModel m = listed(many);
  EXPECT_EQ(m.list.cursor.Index, 49);
  m.Update(tui::MouseMsg{0, 0, tui::MouseButton::WheelUp, tui::MouseAction::Press});
  EXPECT_EQ(m.list.cursor.Index, 48);
  // Get answers from the last scan, so the view is drawn and scanned first. Row 0 has scrolled out
  // and has no zone, while row 45 is near the cursor at 48 and still drawn.
  tui::zone::Scan(m.View());
  EXPECT_FALSE(tui::zone::Get("msg-0").has_value());
  const auto row = tui::zone::Get("msg-45");
  ASSERT_TRUE(row.has_value());
  tui::Cmd cmd =
      m.Update(tui::MouseMsg{row->x0, row->y0, tui::MouseButton::Left, tui::MouseAction::Release});
  EXPECT_EQ(outcome(RunCmd(cmd)), std::string("open m45 of ") + kHash);
  for (auto [zone, want] : {std::pair<const char*, std::string>{"thread-back", "navigate inbox"},
                            {"thread-reply", std::string("reply ") + kHash},
                            {"thread-refresh", "request (thread)"}}) {
    SCOPED_TRACE(zone);
    tui::zone::Scan(m.View());
    const auto b = tui::zone::Get(zone);
    ASSERT_TRUE(b.has_value());
    cmd = m.Update(tui::MouseMsg{b->x0, b->y0, tui::MouseButton::Left, tui::MouseAction::Release});
    EXPECT_EQ(outcome(RunCmd(cmd)), want);
  }
}

TEST_F(ThreadTest, ViewFitsTheTerminal) {
  std::vector<api::MessageSummary> many;
  // The first 500 are read, so the cursor lands at index 500, deep in the list; the marked row
  // must still be in the window at both sizes.
  for (int i = 0; i < 1000; ++i) many.push_back(message("m" + std::to_string(i), i < 500));
  for (auto [w, h] : {std::pair{80, 24}, {200, 60}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    threadModel m = listed(many, w, h);
    const std::string view = plain(m.View());
    EXPECT_EQ(tui::Height(view), h);
    EXPECT_LE(tui::Width(view), w);
    EXPECT_NE(view.find("\u25b8 Mar 7 09:05  unread"), std::string::npos);
  }
}

}  // namespace
}  // namespace zelvo::ui
