// Whole frames of each screen's main states at 80x24, compared with the
// frames kept in golden/ as plain text (styles and zones removed).
//
// After a change to what a screen shows, write the frames anew and read the
// difference before committing it:
//   ZELVO_UPDATE_GOLDEN=1 build/test/tests/unit/ui/ui_golden_test
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/compose.h"
#include "ui/decrypt.h"
#include "ui/inbox.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/settings.h"
#include "ui/thread.h"
#include "ui/unlock.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::FileSourceConfig;
using testing::TempConfigHome;
using testing::TokensWith;

constexpr int kWidth = 80;
constexpr int kHeight = 24;
// 2026-03-07 09:05:00 UTC.
constexpr int64_t kNow = 1772874300;
constexpr char kHash[] = "0123456789abcdef";

std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

std::filesystem::path goldenPath(const std::string& name) {
  const char* src = std::getenv("ZELVO_SOURCE_DIR");
  return std::filesystem::path(src != nullptr ? src : ".") / "tests/unit/ui/golden" /
         (name + ".txt");
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line where two frames differ, for the failure message.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want);
  std::istringstream b(got);
  std::string la;
  std::string lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "no difference";
    if (la != lb || more_a != more_b) {
      return "line " + std::to_string(line) + "\n  kept: [" + (more_a ? la : "<none>") +
             "]\n  now:  [" + (more_b ? lb : "<none>") + "]";
    }
  }
}

api::ThreadSummary thread(std::string hash, int64_t unread, int64_t count, int64_t ago) {
  api::ThreadSummary t;
  t.SenderHash = std::move(hash);
  t.UnreadCount = unread;
  t.MessageCount = count;
  t.LastMessageAt = Time::FromUnix(kNow - ago);
  return t;
}

api::MessageSummary message(std::string id, bool read, int64_t at) {
  api::MessageSummary m;
  m.ID = std::move(id);
  m.SenderHash = kHash;
  m.Size = 1234;
  m.CreatedAt = Time::FromUnix(at);
  if (read) m.ReadAt = Time::FromUnix(at + 60);
  return m;
}

class GoldenTest : public ::testing::Test {
 protected:
  std::shared_ptr<Session> session_ =
      std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));

  inboxModel inbox() {
    inboxModel m = newInboxModel(session_);
    m.clock = [] { return std::chrono::system_clock::time_point{std::chrono::seconds(kNow)}; };
    m.SetSize(kWidth, kHeight);
    api::ThreadsResponse resp;
    resp.HasClaimedKey = true;
    resp.Threads = {thread("a1b2c3d4e5f60718", 2, 5, 300), thread("ffeeddccbbaa9988", 0, 12, 7200),
                    thread("1234abcd5678ef90", 0, 1, 86400 * 3)};
    m.Update(threadsLoadedMsg{resp, ""});
    return m;
  }

 private:
  TempConfigHome home_;
  testing::UTCZone utc_;
};

TEST_F(GoldenTest, MainStatesAt80x24) {
  struct Case {
    const char* name;
    std::function<std::string()> frame;
  };
  const std::vector<Case> cases = {
      {"login-requesting",
       [&] {
         loginModel m = newLoginModel(
             session_, [] { return std::chrono::system_clock::time_point{}; }, kWidth, kHeight);
         return m.View();
       }},
      {"login-waiting",
       [&] {
         loginModel m = newLoginModel(
             session_, [] { return std::chrono::system_clock::time_point{}; }, kWidth, kHeight);
         m.origin = Origin::Next("login");
         api::DeviceCodeResponse code;
         code.UserCode = "ABCD-EFGH";
         code.VerificationURI = "http://127.0.0.1:9/device";
         code.ExpiresIn = 900;
         code.Interval = 5;
         m.Update(loginStartedMsg{code, m.origin.gen});
         return m.View();
       }},
      {"unlock-passphrase",
       [&] {
         unlockModel m = newUnlockModel(session_);
         m.SetSize(kWidth, kHeight);
         unlockStartMsg start;
         start.source = "file";
         start.cfg = FileSourceConfig();
         start.cfg.SecretKeyFile = "/keys/me.asc";
         start.outcome = statusMsg{"passphrase required"};
         m.Update(start);
         return m.View();
       }},
      {"inbox-listed", [&] { return inbox().View(); }},
      {"inbox-help",
       [&] {
         inboxModel m = inbox();
         m.Update(tui::KeyMsg{"?"});
         return m.View();
       }},
      {"inbox-error",
       [&] {
         inboxModel m = inbox();
         m.Update(errMsg{Error("load threads: network: connection refused"), m.origin.tag});
         return m.View();
       }},
      {"thread-listed",
       [&] {
         threadModel m = newThreadModel(session_, kHash);
         m.SetSize(kWidth, kHeight);
         api::ThreadMessagesResponse resp;
         resp.HasClaimedKey = true;
         resp.Messages = {message("m1", true, kNow - 7200), message("m2", false, kNow - 300)};
         m.Update(threadLoadedMsg{kHash, resp});
         return m.View();
       }},
      {"message-read",
       [&] {
         messageModel m = newMessageModel(session_, "m1", kHash);
         m.SetSize(kWidth, kHeight);
         m.origin = Origin::Next("message");
         const std::string text = "# Hello\n\nThe **plan** for Friday:\n\n- bread\n- tea\n";
         m.Update(messageLoadedMsg{{},
                                   text,
                                   renderMarkdown(text, m.wrapWidth()).text,
                                   m.wrapWidth(),
                                   true,
                                   m.origin.gen});
         return m.View();
       }},
      {"compose-new",
       [&] {
         composeModel m = newComposeModel(session_, "", "");
         m.SetSize(kWidth, kHeight);
         return m.View();
       }},
      {"settings",
       [&] {
         settingsModel m = newSettingsModel(session_);
         m.SetSize(kWidth, kHeight);
         settingsStartMsg start;
         start.cfg = FileSourceConfig();
         start.configDir = "/home/ada/.config/zelvo-host-tui";
         start.outcome = gpgKeysMsg{};
         m.Update(start);
         return m.View();
       }},
      {"decrypt-paste",
       [&] {
         decryptModel m = newDecryptModel(session_);
         m.SetSize(kWidth, kHeight);
         return m.View();
       }},
  };
  const bool update = std::getenv("ZELVO_UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = plain(c.frame());
    const std::filesystem::path path = goldenPath(c.name);
    if (update) {
      std::ofstream(path, std::ios::binary) << got;
      continue;
    }
    const std::string want = readFile(path);
    EXPECT_EQ(want, got) << firstDifference(want, got) << "\n\nthe frame now:\n" << got;
  }
}

}  // namespace
}  // namespace zelvo::ui
