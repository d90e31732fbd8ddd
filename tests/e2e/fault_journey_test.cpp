// Journeys through a broken service: the stand-in's fault switches fail the
// start-up renewal and the device login, and the program must say so clearly,
// keep what it should keep and go on working.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "driver.h"

namespace zelvo::e2e {
namespace {

constexpr int kCols = 100;
constexpr int kRows = 30;

// The program waits this long for any answer (instead of its deadlines of 15
// to 30 seconds), and the slow answers below take longer still.
constexpr const char* kShortWait = "ZELVO_MAX_WAIT_MS=2000";
constexpr const char* kSlowAnswer = "latencyMs=5000";

constexpr const char* kStoredTokens =
    R"({"access_token": "old", "refresh_token": "kept-for-later", "token_type": "Bearer",)"
    R"( "scope": "", "expires_at": "0001-01-01T00:00:00Z"})";

void storeTokens(const Sandbox& box) {
  ASSERT_EQ(::mkdir((box.config() + "/zelvo-host-tui").c_str(), 0700), 0);
  std::ofstream(box.TokenFile()) << kStoredTokens;
}

struct Fault {
  const char* name;
  const char* rule;  // without the path
};

// Faults that say nothing about the tokens: the service could not be asked.
const Fault kFaults[] = {
    {"dropped connection", "drop"},
    {"server error", "status=500,error=database is down"},
    {"oversized answer", "oversize"},
    {"answer slower than the deadline", kSlowAnswer},
};

TEST(FaultJourneyTest, AFailedRenewalAtStartKeepsTheTokensForTheNextStart) {
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    Sandbox box;
    box.AddEnv(kShortWait);
    storeTokens(box);
    StandinProcess service({"--approve", "manual", "--fault",
                            std::string("path=/api/device/token,method=POST,count=1,") + f.rule});
    ASSERT_FALSE(service.url().empty()) << service.error();

    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    // The session in memory ends and the login follows, and works.
    ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
    ASSERT_TRUE(app.WaitForText("waiting for approval")) << app.Screen();
    EXPECT_EQ(ReadFile(box.TokenFile()).value_or(""), kStoredTokens)
        << "only the service's rejection deletes the tokens";
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
    EXPECT_EQ(app.NotRestored(), "");
  }
}

TEST(FaultJourneyTest, AFailedLoginShowsItsErrorAndTheWayOn) {
  const std::pair<const char*, const char*> wants[] = {
      {"drop", "network: "},
      {"status=500,error=database is down", "database is down"},
      {"oversize", "decode response: "},
      {kSlowAnswer, "network: context deadline exceeded"},
  };
  for (const auto& [rule, want] : wants) {
    SCOPED_TRACE(rule);
    Sandbox box;
    box.AddEnv(kShortWait);
    StandinProcess service(
        {"--approve", "manual", "--fault", std::string("path=/api/device/code,count=1,") + rule});
    ASSERT_FALSE(service.url().empty()) << service.error();

    ClientSession app(box, kCols, kRows);
    ASSERT_TRUE(app.Start({"-base-url", service.url()}).ok());
    ASSERT_TRUE(app.WaitForText("[ restart login ]")) << app.Screen();
    EXPECT_TRUE(app.WaitForText(want)) << app.Screen();
    EXPECT_EQ(app.Screen().find("waiting for approval"), std::string::npos) << app.Screen();
    // The fault has passed: a restart asks again and the login goes on.
    app.Key("r");
    EXPECT_TRUE(app.WaitForText("waiting for approval")) << app.Screen();
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
    EXPECT_EQ(app.NotRestored(), "");
  }
}

}  // namespace
}  // namespace zelvo::e2e
