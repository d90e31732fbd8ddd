// The real program killed with SIGKILL while it saves its tokens: every start
// with a refresh token renews it and rewrites tokens.json, and a kill at any
// moment of that must leave the old file or the new one, whole, and no pile
// of temporary copies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "driver.h"
#include "util/json.h"

namespace zelvo::e2e {
namespace {

using std::chrono::steady_clock;

constexpr int kKills = 30;

// Token sets for `n` separate logins, each one its own session, so that one
// killed start (which may have spent its refresh token on the service without
// keeping the new one) spoils none of the others. The stand-in approves by
// itself; a device may poll once its interval (one second) has passed.
std::vector<std::string> login(const StandinProcess& service, int n) {
  std::vector<std::string> codes, files;
  for (int i = 0; i < n; ++i) {
    auto r = HttpRequest(service.url(), "POST", "/api/device/code", "{}");
    if (!r.ok() || r->status != 200) return {};
    auto j = ParseJSON(r->body);
    if (!j || !j->contains("device_code")) return {};
    codes.push_back((*j)["device_code"].get<std::string>());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const std::string& code : codes) {
    auto r = HttpRequest(service.url(), "POST", "/api/device/poll",
                         "{\"device_code\": \"" + code + "\"}");
    if (!r.ok() || r->status != 200) return {};
    auto j = ParseJSON(r->body);
    if (!j || !j->contains("refresh_token")) return {};
    files.push_back("{\"access_token\": \"" + (*j)["access_token"].get<std::string>() +
                    "\", \"refresh_token\": \"" + (*j)["refresh_token"].get<std::string>() +
                    "\", \"token_type\": \"Bearer\", \"scope\": \"\","
                    " \"expires_at\": \"0001-01-01T00:00:00Z\"}");
  }
  return files;
}

// A whole token file written by the program: it reads, and holds a refresh
// token other than the one in `old`.
bool wholeAndNew(const std::string& text, const std::string& old) {
  auto j = ParseJSON(text);
  auto before = ParseJSON(old);
  if (!j || !before || !j->is_object()) return false;
  const auto refresh = j->find("refresh_token");
  const auto access = j->find("access_token");
  return refresh != j->end() && refresh->is_string() && !refresh->get<std::string>().empty() &&
         access != j->end() && access->is_string() && !access->get<std::string>().empty() &&
         *refresh != (*before)["refresh_token"] && j->contains("expires_at");
}

// Temporary files of the token file's saves in `dir`.
int tempCopies(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(".tokens.json.tmp-", 0) == 0) ++n;
  }
  return n;
}

TEST(TokenKillJourneyTest, AKillWhileSavingLeavesTheOldOrTheNewFile) {
  StandinProcess service({"--approve", "auto", "--approve-delay", "0", "--interval", "1"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  const std::vector<std::string> sessions = login(service, kKills + 2);
  ASSERT_EQ(sessions.size(), static_cast<size_t>(kKills + 2)) << service.Log();

  Sandbox box;
  const std::string dir = box.config() + "/zelvo-host-tui";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  auto changed = [&](const std::string& old) {
    auto now = ReadFile(box.TokenFile());
    return now && *now != old;
  };

  // How long a start takes until the new tokens are on disk: the kills are
  // spread from well before that moment to well after it.
  ASSERT_TRUE(WriteFile(box.TokenFile(), sessions[0]));
  steady_clock::duration saved_after;
  {
    ClientSession app(box, 80, 24);
    const auto start = steady_clock::now();
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.pty().WaitFor([&] { return changed(sessions[0]); })) << app.Screen();
    saved_after = steady_clock::now() - start;
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
  }

  int kept_old = 0, got_new = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const std::string& old = sessions[static_cast<size_t>(i + 1)];
    ASSERT_TRUE(WriteFile(box.TokenFile(), old));
    ClientSession app(box, 80, 24);
    // From a fifth of the measured time to twice it.
    const auto when = saved_after / 5 + saved_after * 9 * i / (5 * kKills);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    std::this_thread::sleep_for(when);
    app.pty().Signal(SIGKILL);
    ASSERT_TRUE(app.pty().WaitExit().has_value());

    const auto now = ReadFile(box.TokenFile());
    ASSERT_TRUE(now.has_value()) << "the token file is gone";
    if (*now == old) {
      ++kept_old;
    } else {
      EXPECT_TRUE(wholeAndNew(*now, old)) << *now;
      ++got_new;
    }
    // A killed save may leave its copy; the next start or save removes it.
    EXPECT_LE(tempCopies(dir), 2);
  }
  // Both outcomes happened, so the kills did fall round the save.
  EXPECT_GT(kept_old, 0);
  EXPECT_GT(got_new, 0);

  // A start that is not killed leaves no temporary copy behind.
  const std::string& last = sessions[kKills + 1];
  ASSERT_TRUE(WriteFile(box.TokenFile(), last));
  ClientSession app(box, 80, 24);
  ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
  ASSERT_TRUE(app.pty().WaitFor([&] { return changed(last); })) << app.Screen();
  EXPECT_TRUE(wholeAndNew(*ReadFile(box.TokenFile()), last));
  app.Key("ctrl+c");
  EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
  EXPECT_EQ(tempCopies(dir), 0);
}

}  // namespace
}  // namespace zelvo::e2e
