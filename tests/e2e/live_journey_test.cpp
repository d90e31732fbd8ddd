// The live inbox: the real program on its inbox while the stand-in delivers a
// new message. The row's unread count rises by itself, the message is announced once
// (the bell, or a desktop notification while the window is not focused),
// the window title follows the unread count, and the user's title comes back
// when the program ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 100;
constexpr int kRows = 30;
// The interval asked of the program; the row must change well within 40 s.
constexpr const char* kRefreshSeconds = "3";
constexpr std::chrono::seconds kRiseDeadline{40};

// The unread count of each row on the screen, by the sender as shown.
std::map<std::string, int> unreadRows(const std::string& screen) {
  std::map<std::string, int> rows;
  const std::string label = "Sender  ";
  for (size_t at = screen.find(label); at != std::string::npos; at = screen.find(label, at + 1)) {
    const size_t start = at + label.size();
    const size_t end = screen.find(' ', start);
    const std::string line = screen.substr(start, screen.find('\n', start) - start);
    int unread = 0;
    if (const size_t dot = line.find("\u25cf"); dot != std::string::npos) {
      unread = std::atoi(line.c_str() + dot + std::string("\u25cf").size());
    }
    rows[screen.substr(start, end - start)] = unread;
  }
  return rows;
}

// The sender on the selected row ("▸ Sender  …").
std::string selectedSender(const std::string& screen) {
  const std::string mark = "\u25b8 Sender  ";
  const size_t at = screen.find(mark);
  if (at == std::string::npos) return "";
  const size_t start = at + mark.size();
  return screen.substr(start, screen.find(' ', start) - start);
}

// A sender hash as a row shows it.
std::string shown(const std::string& hash) {
  if (hash.size() <= 12) return hash;
  return hash.substr(0, 8) + "\u2026" + hash.substr(hash.size() - 4);
}

size_t count(const std::string& s, const std::string& what, size_t from = 0) {
  size_t n = 0;
  for (size_t at = s.find(what, from); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// How one journey announces the new message.
struct Announce {
  const char* name;
  bool quiet;          // ZELVO_NO_BELL set
  const char* notify;  // the setting; nullptr: none in the file
  const char* focus;   // the focus report the terminal sends first; nullptr: none
  size_t rings;        // bells for the new message
  size_t notes;        // desktop notifications for it
};

// The desktop notification of one new message, as both sequences (the
// journey's terminal is not one the program knows).
const std::string kNote =
    "\x1b]777;notify;zelvo;1 new message\x1b\\\x1b]9;zelvo: 1 new message\x1b\\";

// Signed in with the key file, on the inbox with its four threads listed.
void openInbox(ClientSession& app, const Sandbox& box, const StandinProcess& service,
               const KeyPair& keys, const char* notify, const std::vector<std::string>& extraEnv) {
  std::filesystem::create_directories(box.config() + "/zelvo-host-tui");
  std::ofstream(box.ConfigFile()) << "{\"base_url\": \"" << service.url()
                                  << "\", \"key_source\": \"file\", \"secret_key_file\": \""
                                  << keys.secret() << "\""
                                  << (notify ? std::string(", \"notify\": \"") + notify + "\""
                                             : std::string())
                                  << "}";
  std::vector<std::string> env = box.Env();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  ASSERT_TRUE(app.pty().Start({ZELVO_TUI_BIN, "-no-gpg"}, env).ok());
  ASSERT_TRUE(app.WaitForText("press any key to continue")) << app.Screen();
  app.Key(" ");
  // The key file has no passphrase: the unlock screen, if shown at all, moves
  // on to the inbox by itself. No key is sent meanwhile: one that arrived
  // after the inbox was drawn would open a thread.
  ASSERT_TRUE(app.WaitForText("4 threads", std::chrono::seconds(20))) << app.Screen();
}

void journey(const KeyPair& keys, const Announce& a) {
  Sandbox box;
  StandinProcess service({"--approve-delay", "0", "--account-key", keys.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  std::vector<std::string> env = {std::string("ZELVO_REFRESH_SECONDS=") + kRefreshSeconds};
  if (a.quiet) env.push_back("ZELVO_NO_BELL=1");
  openInbox(app, box, service, keys, a.notify, env);
  if (::testing::Test::HasFatalFailure()) return;

  // The user's title is saved before the program sets its own.
  const std::string& out = app.Output();
  const size_t push = out.find("\x1b[22;0t");
  ASSERT_NE(push, std::string::npos);
  EXPECT_LT(push, out.find("\x1b]2;zelvo"));

  // The cursor on the third row, away from where a new message puts its thread.
  const auto third = [&] {
    const std::string screen = app.Screen();
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = screen.find("Sender  ", at + 1);
    if (at == std::string::npos) return std::string();
    const size_t start = at + std::string("Sender  ").size();
    return screen.substr(start, screen.find(' ', start) - start);
  };
  app.Key("j");
  app.Key("j");
  ASSERT_TRUE(app.pty().WaitFor([&] {
    return !third().empty() && selectedSender(app.Screen()) == third();
  })) << app.Screen();
  const std::string selected = selectedSender(app.Screen());
  const std::map<std::string, int> before = unreadRows(app.Screen());
  int total = 0;
  for (const auto& [sender, unread] : before) total += unread;
  ASSERT_TRUE(app.pty().WaitFor([&] {
    return app.Output().find("\x1b]2;zelvo (" + std::to_string(total) + " unread)\x1b\\") !=
           std::string::npos;
  })) << "title of the first listing";
  // Focus reports were asked for; the terminal answers with the window's.
  EXPECT_NE(app.Output().find("\x1b[?1004h"), std::string::npos);
  if (a.focus != nullptr) app.pty().Send(a.focus);
  const size_t mark = app.Output().size();
  const size_t bells = count(app.Output(), "\a");

  // A message from a seeded contact arrives while the inbox is open.
  auto r = HttpRequest(service.url(), "POST", "/_standin/accounts/demo/messages",
                       "{\"sender\": \"ada\", \"markdown\": \"# Still there?\"}");
  ASSERT_TRUE(r.ok()) << r.error().Message();
  ASSERT_EQ(r->status, 201) << r->body;
  const size_t hash_at = r->body.find("\"senderHash\":\"");
  ASSERT_NE(hash_at, std::string::npos) << r->body;
  const size_t hash_start = hash_at + std::string("\"senderHash\":\"").size();
  const std::string ada =
      shown(r->body.substr(hash_start, r->body.find('"', hash_start) - hash_start));
  ASSERT_EQ(before.count(ada), 1u) << app.Screen();

  // Without a key pressed, the row's count rises.
  const int want = before.at(ada) + 1;
  EXPECT_TRUE(app.pty().WaitFor(
      [&] {
        const auto rows = unreadRows(app.Screen());
        return rows.count(ada) == 1 && rows.at(ada) == want;
      },
      kRiseDeadline))
      << app.Screen();
  EXPECT_EQ(selectedSender(app.Screen()), selected) << "the cursor stays with its sender";
  EXPECT_NE(app.Screen().find("4 threads"), std::string::npos) << app.Screen();

  // One bell for the new message, and the title with the new count.
  const std::string title = "\x1b]2;zelvo (" + std::to_string(total + 1) + " unread)\x1b\\";
  EXPECT_TRUE(app.pty().WaitFor([&] {
    return app.Output().find(title, mark) != std::string::npos;
  })) << "no title with the new count";
  EXPECT_EQ(count(app.Output(), "\a"), bells + a.rings) << "one bell for the new message";
  EXPECT_EQ(count(app.Output(), kNote), a.notes) << "one notification for the new message";
  // Quiet refreshes after it ring no more. The listing has not changed, so
  // the service says so and nothing is drawn: the log shows the listing.
  const size_t seen = service.Log().size();
  ASSERT_TRUE(app.pty().WaitFor(
      [&] { return service.Log().find("GET /api/messages 304", seen) != std::string::npos; },
      kRiseDeadline))
      << "the next background listing\n"
      << service.Log();
  EXPECT_EQ(count(app.Output(), "\a"), bells + a.rings);
  EXPECT_EQ(count(app.Output(), "\x1b]777;"), a.notes);

  app.Key("q");
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(app.NotRestored(), "");
  // The user's title is back after the program's last one.
  EXPECT_GT(app.Output().rfind("\x1b[23;0t"), app.Output().rfind("\x1b]2;zelvo"));
}

// An idle inbox asks only whether the listing changed: after the first
// listing every background one is a "304 Not Modified" with no body.
TEST(LiveJourneyTest, AnIdleInboxMovesNoListingTwice) {
  KeyPair keys("zelvo-e2e-idle-key");
  ASSERT_TRUE(keys.ok()) << "gpg could not make a key";
  Sandbox box;
  StandinProcess service({"--approve-delay", "0", "--account-key", keys.pub()});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box, kCols, kRows);
  openInbox(app, box, service, keys, nullptr, {"ZELVO_REFRESH_SECONDS=2"});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app.pty().WaitFor([&] { return count(service.Log(), "GET /api/messages 304") >= 3; },
                                kRiseDeadline))
      << service.Log();
  // The listings in the log: "GET /api/messages <status> <bytes>".
  std::vector<std::string> listings;
  std::istringstream log(service.Log());
  for (std::string line; std::getline(log, line);) {
    if (line.find("GET /api/messages ") != std::string::npos) listings.push_back(line);
  }
  ASSERT_GE(listings.size(), 4u);
  EXPECT_NE(listings.front().find("GET /api/messages 200 "), std::string::npos) << listings.front();
  for (size_t i = 1; i < listings.size(); ++i) {
    EXPECT_NE(listings[i].find("GET /api/messages 304 0"), std::string::npos) << listings[i];
  }
  app.Key("q");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST(LiveJourneyTest, ANewMessageShowsUpRingsAndSetsTheTitle) {
  KeyPair keys("zelvo-e2e-live-key");
  ASSERT_TRUE(keys.ok()) << "gpg could not make a key";
  const Announce cases[] = {
      {"with the bell", false, nullptr, nullptr, 1, 0},
      {"ZELVO_NO_BELL set", true, "bell", nullptr, 0, 0},
      {"desktop, window not focused", false, "desktop", "\x1b[O", 0, 1},
      {"desktop, window focused", false, "desktop", "\x1b[I", 0, 0},
  };
  for (const Announce& a : cases) {
    SCOPED_TRACE(a.name);
    journey(keys, a);
  }
}

}  // namespace
}  // namespace zelvo::e2e
