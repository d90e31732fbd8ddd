// Journeys through the inbox, a thread and a message: the real program with a
// key-file key against the stand-in, whose seeded contacts have messages
// waiting, encrypted to that key, as a user sees them in an 80 × 24 terminal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "driver.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

// The program waits this long for any answer instead of its own deadlines;
// the slow answers below take longer.
constexpr const char* kShortWait = "ZELVO_MAX_WAIT_MS=2000";

// The settings file of a client that reads its key from `key_file` (none: no key).
void writeConfig(const Sandbox& box, const std::string& url, const std::string& key_file) {
  std::filesystem::create_directories(box.config() + "/zelvo-host-tui");
  std::ofstream(box.ConfigFile()) << "{\"base_url\": \"" << url
                                  << "\", \"key_source\": \"file\", \"secret_key_file\": \""
                                  << key_file << "\"}";
}

// How the first cell of `text` on the screen is drawn.
testutil::CellAttrs attrsOf(ClientSession& app, std::string_view text) {
  const auto at = app.Find(text);
  EXPECT_TRUE(at.has_value()) << "\"" << text << "\" is not on the screen:\n" << app.Screen();
  if (!at) return {};
  return app.pty().screen().AttrsAt(at->first, at->second);
}

class ReadJourneyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(keys_.ok()) << "gpg could not make a key"; }

  // Signs in (the stand-in approves by itself), passes the splash and, with a
  // key file, unlocks it; ends on the inbox with its listing.
  void signIn(ClientSession& app, StandinProcess& service, bool with_key = true) {
    writeConfig(box_, service.url(), with_key ? keys_.secret() : "");
    ASSERT_TRUE(app.Start({"-no-gpg"}).ok());
    ASSERT_TRUE(app.WaitForText("press any key to continue")) << app.Screen();
    app.Key(" ");
    ASSERT_TRUE(app.pty().WaitFor([&] {
      const std::string s = app.Screen();
      return s.find("inbox") != std::string::npos || s.find("nlock") != std::string::npos ||
             s.find("GnuPG required") != std::string::npos;
    })) << app.Screen();
    // Without a key file the program offers GnuPG, which the sandbox lacks.
    if (app.Screen().find("GnuPG required") != std::string::npos) {
      app.Key("esc");
      ASSERT_TRUE(app.WaitForText("inbox")) << app.Screen();
    }
    // A key file without a passphrase is unlocked by itself and the unlock
    // screen moves on: a key sent to it could land on the inbox instead. Only
    // a screen that asks for the passphrase gets "enter".
    ASSERT_TRUE(app.pty().WaitFor([&] {
      const std::string s = app.Screen();
      return InboxListed(s) || s.find("passphrase required") != std::string::npos;
    })) << app.Screen();
    if (!InboxListed(app.Screen())) {
      app.Key("enter");
      ASSERT_TRUE(app.pty().WaitFor([&] { return InboxListed(app.Screen()); })) << app.Screen();
    }
  }

  std::string deliver(const StandinProcess& service, const std::string& markdown_json) {
    auto r = HttpRequest(service.url(), "POST", "/_standin/accounts/demo/messages",
                         "{\"sender\": \"ada\", \"markdown\": " + markdown_json + "}");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.ok() ? r->status : 0, 201) << (r.ok() ? r->body : r.error().Message());
    return r.ok() ? r->body : "";
  }

  Sandbox box_;
  KeyPair keys_{"zelvo-e2e-key"};
};

TEST_F(ReadJourneyTest, OpenAThreadReadTheFirstUnreadMessageAndGoBack) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service));

  // Four seeded contacts, each with unread messages.
  EXPECT_TRUE(app.WaitForText("4 threads")) << app.Screen();
  EXPECT_NE(app.Screen().find("\u25cf2"), std::string::npos) << app.Screen();

  // The second thread by keyboard: the build bot's, whose first unread
  // message has a heading, a code block, a table and a task list.
  app.Key("j");
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();
  const auto first = app.Find("\u25b8 ");
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(app.Screen().find("unread"), std::string::npos);
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("Nightly build #4711")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("auto deadline = Clock::now() + 20s;")) << app.Screen();
  EXPECT_TRUE(app.pty().WaitFor([&] { return app.pty().screen().MouseMode() == 0; }))
      << "mouse reporting is off while a message is shown";
  // Rendered, not merely shown: the heading is bold in a colour of its own,
  // the code block stands apart from the body text, strong text is bold.
  const testutil::CellAttrs body = attrsOf(app, "checks passed");
  const testutil::CellAttrs heading = attrsOf(app, "Nightly build");
  const testutil::CellAttrs code = attrsOf(app, "auto deadline");
  EXPECT_FALSE(body.bold);
  EXPECT_TRUE(heading.bold);
  EXPECT_NE(heading.fg, body.fg);
  EXPECT_NE(code.fg, body.fg);
  EXPECT_TRUE(attrsOf(app, "312").bold);
  app.Key("G");
  ASSERT_TRUE(app.WaitForText("[\u2713] sanitizers clean")) << app.Screen();
  // The task list: its marks in their own colour, the item's text as body text.
  EXPECT_NE(attrsOf(app, "[\u2713] sanitizers").fg, body.fg);
  EXPECT_EQ(attrsOf(app, "sanitizers clean"), body);

  // Back in the thread, the message is read and mouse reporting is back on.
  app.Key("b");
  ASSERT_TRUE(app.WaitForText("  read  ")) << app.Screen();
  EXPECT_TRUE(app.pty().WaitFor([&] { return app.pty().screen().MouseMode() != 0; }));

  // Back to the inbox and into a thread with a click on its row.
  app.Key("esc");
  ASSERT_TRUE(app.WaitForText("4 threads")) << app.Screen();
  const auto row = app.Find("Sender  ");
  ASSERT_TRUE(row.has_value()) << app.Screen();
  app.Click(row->first + 2, row->second + 2);
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();

  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(app.NotRestored(), "");
}

TEST_F(ReadJourneyTest, APathologicalMessageOpensAsPlainTextWhileKeysStillWork) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  // A table 20000 columns wide, within the plaintext limit.
  std::string table;
  for (int i = 0; i < 20000; ++i) table += "|c";
  table += "|\\n";
  for (int i = 0; i < 20000; ++i) table += "|-";
  table += "|\\n";
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service));
  deliver(service, "\"" + table + "\"");
  app.Key("r");
  ASSERT_TRUE(app.WaitForText("just now")) << app.Screen();
  // The thread with the new message is the one whose row says "just now";
  // where the cursor stands after the refresh is another journey's concern.
  const auto row = app.Find("just now");
  ASSERT_TRUE(row.has_value()) << app.Screen();
  app.Click(row->first, row->second);
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();  // listed
  // The service holds the message back, so its load (fetch, decryption and
  // layout, one background command) is still running when "b" is handled:
  // the interface answers keys whatever that command is doing.
  const std::string message = "GET /api/messages/m_";
  auto held = HttpRequest(service.url(), "POST", "/_standin/faults",
                          R"({"path": "/api/messages/m_*", "method": "GET", )"
                          R"("latencyMs": 4000, "count": 1})");
  ASSERT_TRUE(held.ok());
  ASSERT_EQ(held->status, 200) << held->body;
  app.Key("G");
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("fetching & decrypting")) << app.Screen();
  app.Key("b");
  ASSERT_TRUE(app.WaitForText("R refresh")) << app.Screen();
  EXPECT_EQ(service.Log().find(message), std::string::npos)
      << "the key was handled only after the message's load ended";
  // Once that answer is through (and dropped: the screen was left), the
  // message opens and falls back to plain text.
  ASSERT_TRUE(app.pty().WaitFor([&] { return service.Log().find(message) != std::string::npos; }));
  app.Key("G");
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("Shown without formatting.")) << app.Screen();
  EXPECT_NE(app.Screen().find("|c|c|c|c"), std::string::npos) << app.Screen();
  app.Key("b");
  ASSERT_TRUE(app.WaitForText("R refresh")) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

// The text carried by the first OSC 52 clipboard write in `out`, decoded.
std::string osc52Text(const std::string& out) {
  const std::string start = "\x1b]52;c;";
  const size_t at = out.find(start);
  if (at == std::string::npos) return "";
  const size_t end = out.find_first_of("\x07\x1b", at + start.size());
  const std::string b64 = out.substr(at + start.size(), end - at - start.size());
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : b64) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) break;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      text += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return text;
}

TEST_F(ReadJourneyTest, CopyGoesToTheClipboardToolOrThroughTheTerminal) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub()});
  ASSERT_FALSE(service.url().empty()) << service.error();
  for (const bool tool : {true, false}) {
    SCOPED_TRACE(tool ? "with a clipboard tool" : "without one");
    const std::string clip = box_.home() + "/clipboard.txt";
    const std::string fake = box_.bin() + "/pbcopy";
    std::filesystem::remove(fake);
    if (tool) {
      std::ofstream(fake) << "#!/bin/sh\nexec /bin/cat > '" << clip << "'\n";
      std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    }
    ClientSession app(box_, kCols, kRows);
    ASSERT_NO_FATAL_FAILURE(signIn(app, service));
    // The echo contact's thread comes first; its one message opens.
    app.Key("enter");
    ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
    ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();  // listed
    app.Key("enter");
    ASSERT_TRUE(app.WaitForText("Echo here")) << app.Screen();
    app.Key("y");
    if (tool) {
      ASSERT_TRUE(app.pty().WaitFor([&] {
        auto text = ReadFile(clip);
        return text && text->find("press `r` in this thread") != std::string::npos;
      }));
      EXPECT_EQ(ReadFile(clip)->rfind("# Echo here", 0), 0u);
    } else {
      ASSERT_TRUE(app.pty().WaitFor([&] { return !osc52Text(app.Output()).empty(); }));
      const std::string text = osc52Text(app.Output());
      EXPECT_EQ(text.rfind("# Echo here", 0), 0u) << text;
      EXPECT_NE(text.find("press `r` in this thread to reply."), std::string::npos) << text;
    }
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0);
  }
}

// Whether a process whose command line holds `marker` is running. The first
// character goes in brackets so the pattern does not match the shell that
// runs pgrep, whose own command line holds the pattern.
bool running(const std::string& marker) {
  const std::string pattern = "[" + marker.substr(0, 1) + "]" + marker.substr(1);
  return std::system(("pgrep -f '" + pattern + "' >/dev/null").c_str()) == 0;
}

// A sender's escape sequence, bell and right-to-left override reach neither
// the clipboard nor the screen; a clipboard tool that never finishes is ended
// at its deadline, says so, and leaves no process behind.
TEST_F(ReadJourneyTest, HostileTextIsCopiedAsShownAndAHangingToolIsEnded) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  const std::string clip = box_.home() + "/clipboard.txt";
  const std::string fake = box_.bin() + "/pbcopy";
  std::ofstream(fake) << "#!/bin/sh\nexec /bin/cat > '" << clip << "'\n";
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service));
  deliver(service, R"("Hostile \u001b[2J\u001b]0;owned\u0007 text: \u202Egnp.exe tail")");
  app.Key("r");
  ASSERT_TRUE(app.WaitForText("just now")) << app.Screen();
  const auto row = app.Find("just now");
  ASSERT_TRUE(row.has_value()) << app.Screen();
  app.Click(row->first, row->second);
  ASSERT_TRUE(app.WaitForText("\u23ce decrypt")) << app.Screen();  // the thread's help line
  ASSERT_TRUE(app.WaitForText("unread")) << app.Screen();          // listed
  app.Key("G");  // the newest message is the last row
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("Hostile")) << app.Screen();
  EXPECT_EQ(app.Screen().find("\u202e"), std::string::npos) << app.Screen();
  app.Key("y");
  ASSERT_TRUE(app.pty().WaitFor([&] {
    auto text = ReadFile(clip);
    return text && text->find("tail") != std::string::npos;
  }));
  const std::string copied = *ReadFile(clip);
  EXPECT_EQ(copied.find('\x1b'), std::string::npos) << copied;
  EXPECT_EQ(copied.find('\a'), std::string::npos) << copied;
  EXPECT_EQ(copied.find("\u202e"), std::string::npos) << copied;
  EXPECT_NE(copied.find("gnp.exe tail"), std::string::npos) << copied;
  ASSERT_TRUE(app.WaitForText("copied")) << app.Screen();

  // The tool now never reads and never ends.
  const std::string marker = "/bin/sleep 31.4159";
  std::ofstream(fake, std::ios::trunc) << "#!/bin/sh\nexec " << marker << "\n";
  app.Key("y");
  ASSERT_TRUE(app.pty().WaitFor([&] { return running(marker); })) << app.Screen();
  ASSERT_TRUE(app.WaitForText("did not finish in 5 s")) << app.Screen();
  EXPECT_FALSE(running(marker));
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST_F(ReadJourneyTest, MuteAndUnmuteFromTheInboxAndTheThread) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub()});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service, /*with_key=*/false));
  app.Key("j");
  app.Key("m");
  ASSERT_TRUE(app.WaitForText("muted thread")) << app.Screen();
  // A refresh asks the service again: the thread stays muted and selected.
  app.Key("r");
  ASSERT_TRUE(app.WaitForText("4 threads")) << app.Screen();
  const auto mark = app.Find("  muted");
  const auto cursor = app.Find("\u25b8 ");
  ASSERT_TRUE(mark.has_value()) << app.Screen();
  ASSERT_TRUE(cursor.has_value());
  EXPECT_EQ(mark->second, cursor->second) << app.Screen();
  // In its thread it shows as muted; "m" there unmutes it.
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();  // listed
  ASSERT_TRUE(app.Find("  muted").has_value()) << app.Screen();
  app.Key("m");
  ASSERT_TRUE(app.pty().WaitFor([&] { return !app.Find("  muted").has_value(); })) << app.Screen();
  app.Key("b");
  ASSERT_TRUE(app.WaitForText("4 threads")) << app.Screen();
  EXPECT_FALSE(app.Find("  muted").has_value()) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST_F(ReadJourneyTest, ALockedKeyShowsTheHintAndUOpensTheUnlockScreen) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub()});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service, /*with_key=*/false));
  EXPECT_NE(app.Screen().find("key\u25cb"), std::string::npos) << app.Screen();
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("unread")) << app.Screen();
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("secret key is locked \u2014 press u to unlock")) << app.Screen();
  EXPECT_TRUE(app.WaitForText("Press u to unlock your secret key, then reopen the message."));
  // Nothing was fetched.
  EXPECT_EQ(service.Log().find("GET /api/messages/m_"), std::string::npos) << service.Log();
  app.Key("u");
  ASSERT_TRUE(app.WaitForText("nlock")) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST_F(ReadJourneyTest, ServiceFaultsShowAnErrorLineAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    std::string rule;
    std::string shown;  // part of the error line
  };
  const Case cases[] = {
      {"a 500 answer", "path=/api/messages/threads/*,status=500,count=1", "injected fault"},
      {"a dropped connection", "path=/api/messages/threads/*,drop", "network"},
      {"an answer slower than the deadline", "path=/api/messages/threads/*,latencyMs=5000,count=1",
       "network: context deadline exceeded"},
  };
  box_.AddEnv(kShortWait);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StandinProcess service(
        {"--approve-delay", "0", "--account-key", keys_.pub(), "--admin", "--fault", c.rule});
    ASSERT_FALSE(service.url().empty()) << service.error();
    ClientSession app(box_, kCols, kRows);
    ASSERT_NO_FATAL_FAILURE(signIn(app, service, /*with_key=*/false));
    app.Key("enter");
    ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
    // The first listing fails; the error shows and, once the fault is over,
    // a refresh brings the rows. (The transport silently sends a GET again
    // when a reused connection drops, once per idle connection it holds, so
    // a counted drop rule may be used up without an error: the drops last
    // until they are switched off here.)
    ASSERT_TRUE(app.WaitForText(c.shown)) << app.Screen();
    auto cleared = HttpRequest(service.url(), "DELETE", "/_standin/faults");
    ASSERT_TRUE(cleared.ok());
    ASSERT_EQ(cleared->status, 200) << cleared->body;
    app.Key("R");
    ASSERT_TRUE(app.WaitForText("unread")) << app.Screen();
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0);
  }
}

// An address saved that no service answers at: back on the inbox the error
// names the cause itself, and at 80 x 24 the help line is still on the
// screen, under the banner.
TEST_F(ReadJourneyTest, ABadAddressIsNamedOnTheInboxWithTheHelpLineInView) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub()});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service));
  app.Key("s");
  ASSERT_TRUE(app.WaitForText("\u25b8 base URL")) << app.Screen();
  app.Key("ctrl+u");
  for (const char c : std::string("http://127.0.0.1:1")) app.Key(std::string(1, c));
  ASSERT_TRUE(app.WaitForText("> http://127.0.0.1:1 ")) << app.Screen();
  app.Key("ctrl+s");
  ASSERT_TRUE(app.WaitForText("saved")) << app.Screen();
  app.Key("esc");
  ASSERT_TRUE(app.WaitForText("Couldn't connect")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("The threads could not be listed (see below).")) << app.Screen();
  EXPECT_EQ(app.Screen().find("No claimed PGP key"), std::string::npos) << app.Screen();
  ASSERT_TRUE(app.WaitForText("j/k move  tab actions")) << app.Screen();
  const auto help = app.Find("j/k move  tab actions");
  const auto cause = app.Find("Couldn't connect");
  ASSERT_TRUE(help.has_value() && cause.has_value());
  EXPECT_GT(help->second, cause->second) << app.Screen();
  EXPECT_LT(help->second, kRows) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

TEST_F(ReadJourneyTest, SlowAnswersWhileReadingShowAnErrorAndTheNextTryWorks) {
  box_.AddEnv(kShortWait);
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service));
  auto slow = [&](const std::string& path) {
    auto r = HttpRequest(service.url(), "POST", "/_standin/faults",
                         "{\"path\": \"" + path + "\", \"latencyMs\": 5000, \"count\": 1}");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->status, 200) << r->body;
  };

  // The inbox's refresh.
  ASSERT_NO_FATAL_FAILURE(slow("/api/messages"));
  app.Key("r");
  ASSERT_TRUE(app.WaitForText("context deadline exceeded")) << app.Screen();
  app.Key("r");
  ASSERT_TRUE(app.pty().WaitFor([&] {
    return InboxListed(app.Screen()) && !app.Find("deadline").has_value();
  })) << app.Screen();

  // A message's fetch: the error in its place, and the way back and in again.
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("thread ")) << app.Screen();
  ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();  // listed
  ASSERT_NO_FATAL_FAILURE(slow("/api/messages/m_*"));
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("context deadline exceeded")) << app.Screen();
  app.Key("b");
  ASSERT_TRUE(app.WaitForText("\u25b8 ")) << app.Screen();
  app.Key("enter");
  ASSERT_TRUE(app.WaitForText("Echo here")) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
  EXPECT_EQ(app.NotRestored(), "");
}

TEST_F(ReadJourneyTest, AnEndedSessionGoesToTheLoginScreen) {
  StandinProcess service({"--approve-delay", "0", "--account-key", keys_.pub(), "--admin"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  ClientSession app(box_, kCols, kRows);
  ASSERT_NO_FATAL_FAILURE(signIn(app, service, /*with_key=*/false));
  // The service forgets every token: the next request fails its renewal too.
  auto revoked = HttpRequest(service.url(), "POST", "/_standin/tokens/revoke");
  ASSERT_TRUE(revoked.ok());
  ASSERT_EQ(revoked->status, 200) << revoked->body;
  app.Key("r");
  ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0);
}

}  // namespace
}  // namespace zelvo::e2e
