// Renewal of an expired access token: one refresh and one repeat, what a
// rejected or failed refresh does to the tokens, and one refresh at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "api/client.h"
#include "fixtures.h"

namespace zelvo::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeTokens;
using testing::TestServer;

Context ctx() { return Context::Background().WithTimeout(10s); }

constexpr const char* kNewTokens =
    R"({"access_token":"new","refresh_token":"r2","token_type":"bearer","expires_in":3600,"scope":"messages"})";

// /api/messages accepts only the access token "new" (or "new-…").
void serveMessages(TestServer& srv) {
  srv.Routes().Get("/api/messages", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization").rfind("Bearer new", 0) == 0) {
      res.set_content(R"({"hasClaimedKey":true})", "application/json");
      return;
    }
    res.status = 401;
    res.set_content(R"({"error":"token expired"})", "application/json");
  });
}

void serveRefresh(TestServer& srv, int status, std::string body) {
  srv.Routes().Post("/api/device/token",
                    [status, body](const httplib::Request&, httplib::Response& res) {
                      res.status = status;
                      if (!body.empty()) res.set_content(body, "application/json");
                    });
}

void expectSessionExpired(const Error& err) {
  EXPECT_EQ(err.Message(), kSessionExpired);
  const APIError* e = As<APIError>(err);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Status, 401);
  EXPECT_TRUE(e->AuthFailed);
}

TEST(RenewalTest, RefreshesOnceAndRepeats) {
  TestServer srv;
  serveMessages(srv);
  serveRefresh(srv, 200, kNewTokens);
  srv.Start();
  FakeTokens tokens("old", "r1");
  Client client(srv.URL(), &tokens);

  auto r = client.ListThreads(ctx());
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_TRUE(r->HasClaimedKey);

  const auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Headers.at("Authorization"), "Bearer old");
  EXPECT_EQ(seen[1].Method, "POST");
  EXPECT_EQ(seen[1].Target, "/api/device/token");
  EXPECT_EQ(seen[1].Body, R"({"grant_type":"refresh_token","refresh_token":"r1"})");
  EXPECT_EQ(seen[1].Headers.count("Authorization"), 0u);
  EXPECT_EQ(seen[2].Headers.at("Authorization"), "Bearer new");

  EXPECT_EQ(tokens.Stores(), 1);
  EXPECT_EQ(tokens.AccessToken(), "new");
  EXPECT_EQ(tokens.RefreshToken(), "r2");
  EXPECT_EQ(tokens.LastExpiresIn(), 3600);
  EXPECT_EQ(tokens.LastScope(), "messages");
  EXPECT_EQ(tokens.Clears(), 0);
}

TEST(RenewalTest, SecondRejectionIsFinal) {
  TestServer srv;
  serveMessages(srv);
  serveRefresh(srv, 200, R"({"access_token":"still-old","expires_in":60})");
  srv.Start();
  FakeTokens tokens("old", "r1");
  Client client(srv.URL(), &tokens);

  auto r = client.ListThreads(ctx());
  ASSERT_FALSE(r.ok());
  expectSessionExpired(r.error());
  EXPECT_EQ(srv.Count("/api/device/token"), 1);
  EXPECT_EQ(srv.Count("/api/messages"), 2);
  EXPECT_EQ(tokens.Clears(), 1);
}

TEST(RenewalTest, WithoutRefreshTokenTheSessionEndsAtOnce) {
  TestServer srv;
  serveMessages(srv);
  serveRefresh(srv, 200, kNewTokens);
  srv.Start();
  FakeTokens tokens("old", "");
  Client client(srv.URL(), &tokens);

  auto r = client.ListThreads(ctx());
  ASSERT_FALSE(r.ok());
  expectSessionExpired(r.error());
  EXPECT_EQ(srv.Count("/api/device/token"), 0);
  EXPECT_EQ(srv.Count("/api/messages"), 1);
  EXPECT_EQ(tokens.Clears(), 1);
}

TEST(RenewalTest, RefreshOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string refresh_error;  // what Refresh itself returns
    bool auth_failed;           // ... and whether it ends the session
    bool cleared;               // whether the tokens are forgotten
  };
  const Case cases[] = {
      {"400 invalid grant", 400, R"({"error":"invalid_grant"})", kSessionExpired, true, true},
      {"400 expired", 400, R"({"error":"Refresh token EXPIRED"})", kSessionExpired, true, true},
      {"400 revoked", 400, R"({"error":"token revoked"})", kSessionExpired, true, true},
      {"400 names refresh_token", 400, R"({"error":"missing Refresh_Token"})", kSessionExpired,
       true, true},
      {"401 from the token endpoint", 401, R"({"error":"no"})", kSessionExpired, true, true},
      {"400 about something else", 400, R"({"error":"malformed body"})", "malformed body", false,
       false},
      {"403 saying invalid", 403, R"({"error":"invalid"})", "invalid", false, false},
      {"503", 503, "", "503 Service Unavailable", false, false},
      {"success without access token", 200, R"({"refresh_token":"r9"})", kInvalidRefresh, true,
       true},
      {"unreadable success", 200, "<html>",
       "decode response: invalid JSON: unexpected '<' at byte 1", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    serveMessages(srv);
    serveRefresh(srv, c.status, c.body);
    srv.Start();

    {
      SCOPED_TRACE("Refresh");
      FakeTokens tokens("old", "r1");
      Client client(srv.URL(), &tokens);
      auto r = client.Refresh(ctx());
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message(), c.refresh_error);
      EXPECT_EQ(IsAuthFailed(r.error()), c.auth_failed);
      EXPECT_EQ(tokens.Clears(), c.cleared ? 1 : 0);
      EXPECT_EQ(tokens.Stores(), 0);
    }
    {
      SCOPED_TRACE("request that triggered it");
      FakeTokens tokens("old", "r1");
      Client client(srv.URL(), &tokens);
      auto r = client.ListThreads(ctx());
      ASSERT_FALSE(r.ok());
      expectSessionExpired(r.error());
      EXPECT_EQ(tokens.Clears(), c.cleared ? 1 : 0);
    }
    EXPECT_EQ(srv.Count("/api/messages"), 1);  // never repeated
    EXPECT_EQ(srv.Count("/api/device/token"), 2);
  }
}

TEST(RenewalTest, StoringTheNewTokensFails) {
  TestServer srv;
  serveMessages(srv);
  serveRefresh(srv, 200, kNewTokens);
  srv.Start();
  FakeTokens tokens("old", "r1");
  tokens.FailOnTokens("write tokens: disk full");
  Client client(srv.URL(), &tokens);

  auto direct = client.Refresh(ctx());
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().Message(), "write tokens: disk full");
  auto r = client.ListThreads(ctx());
  ASSERT_FALSE(r.ok());
  expectSessionExpired(r.error());
  EXPECT_EQ(tokens.Clears(), 0);
}

TEST(RenewalTest, RefreshWithoutRefreshTokenSendsNothing) {
  TestServer srv;
  serveRefresh(srv, 200, kNewTokens);
  srv.Start();
  FakeTokens empty("acc", "");
  Client with_empty(srv.URL(), &empty);
  Client without(srv.URL());
  for (Client* c : {&with_empty, &without}) {
    auto r = c->Refresh(ctx());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), kNoRefreshToken);
    EXPECT_EQ(As<APIError>(r.error())->Status, 401);
    EXPECT_TRUE(IsAuthFailed(r.error()));
  }
  EXPECT_EQ(empty.Clears(), 0);
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(RenewalTest, RefreshNetworkFailureKeepsTokens) {
  FakeTokens tokens("old", "r1");
  Client client("http://127.0.0.1:" + std::to_string(testing::ClosedPort()), &tokens);
  auto r = client.Refresh(ctx());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message().rfind("network: ", 0), 0u) << r.error().Message();
  EXPECT_FALSE(IsAuthFailed(r.error()));
  EXPECT_EQ(tokens.Clears(), 0);
}

TEST(RenewalTest, InvalidTokenRule) {
  struct Case {
    const char* name;
    Error err;
    bool invalid;
  };
  const Case cases[] = {
      {"401", MakeError(APIError{401, "whatever", 0, false}), true},
      {"400 invalid", MakeError(APIError{400, "Invalid grant", 0, false}), true},
      {"400 expired", MakeError(APIError{400, "has eXpired", 0, false}), true},
      {"400 revoked", MakeError(APIError{400, "REVOKED", 0, false}), true},
      {"400 refresh_token", MakeError(APIError{400, "bad REFRESH_token", 0, false}), true},
      {"400 refresh token with a space", MakeError(APIError{400, "bad refresh token", 0, false}),
       false},
      {"400 other", MakeError(APIError{400, "malformed", 0, false}), false},
      {"403 invalid", MakeError(APIError{403, "invalid", 0, false}), false},
      {"500 expired", MakeError(APIError{500, "expired", 0, false}), false},
      {"wrapped 401", Wrap("refresh", MakeError(APIError{401, "", 0, false})), true},
      {"plain error", Error("invalid expired revoked"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isInvalidTokenError(c.err), c.invalid);
  }
}

// A gate the server's handlers wait at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Counts an arrival and waits until `n` have arrived or the gate is opened.
  void ArriveAndWait(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait_for(lock, 5s, [&] { return open_ || arrived_ >= n; });
  }
  // Waits until someone has arrived; false after 5 seconds without.
  bool WaitForArrival() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return arrived_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

TEST(RenewalTest, SimultaneousRejectionsRefreshOneAfterTheOther) {
  TestServer srv;
  Gate both_rejected;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<int> issued{0};
  srv.Routes().Get("/api/messages", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer old") {
      both_rejected.ArriveAndWait(2);  // both requests are refused together
      res.status = 401;
      return;
    }
    res.set_content(R"({"hasClaimedKey":true})", "application/json");
  });
  srv.Routes().Post("/api/device/token", [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++inside;
    int seen = most_inside.load();
    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(100ms);
    const int n = ++issued;
    --inside;
    res.set_content(R"({"access_token":"new-)" + std::to_string(n) + R"(","refresh_token":"r)" +
                        std::to_string(n + 1) + R"(","expires_in":60})",
                    "application/json");
  });
  srv.Start();
  FakeTokens tokens("old", "r1");
  Client client(srv.URL(), &tokens);

  Status results[2];
  std::thread a([&] {
    auto r = client.ListThreads(ctx());
    results[0] = r ? Ok() : Status(r.error());
  });
  std::thread b([&] {
    auto r = client.ListThreads(ctx());
    results[1] = r ? Ok() : Status(r.error());
  });
  a.join();
  b.join();

  for (const auto& st : results) EXPECT_TRUE(st.ok()) << st.error().Message();
  EXPECT_EQ(issued.load(), 2);
  EXPECT_EQ(most_inside.load(), 1);
  // The second caller ran its own refresh, with the token the first one stored.
  std::vector<std::string> bodies;
  for (const auto& s : srv.Requests()) {
    if (s.Target == "/api/device/token") bodies.push_back(s.Body);
  }
  EXPECT_EQ(bodies,
            (std::vector<std::string>{R"({"grant_type":"refresh_token","refresh_token":"r1"})",
                                      R"({"grant_type":"refresh_token","refresh_token":"r2"})"}));
  EXPECT_EQ(tokens.Clears(), 0);
}

TEST(RenewalTest, WaiterGivesUpWhenTheRefreshTakesTooLong) {
  TestServer srv;
  serveMessages(srv);
  Gate release;
  srv.Routes().Post("/api/device/token", [&](const httplib::Request&, httplib::Response& res) {
    release.ArriveAndWait(1 << 30);
    res.set_content(kNewTokens, "application/json");
  });
  srv.Start();
  FakeTokens tokens("old", "r1");
  ClientOptions opts;
  opts.RefreshWait = 300ms;
  opts.RefreshPoll = 10ms;
  Client client(srv.URL(), &tokens, opts);

  Status first;
  std::thread refresher([&] {
    auto r = client.ListThreads(ctx());
    first = r ? Ok() : Status(r.error());
  });
  if (!release.WaitForArrival()) {
    release.Open();
    refresher.join();
    FAIL() << "the first refresh never reached the server";
  }

  const auto start = std::chrono::steady_clock::now();
  auto waiter = client.ListThreads(ctx());
  const auto waited = std::chrono::steady_clock::now() - start;
  release.Open();
  refresher.join();

  ASSERT_FALSE(waiter.ok());
  expectSessionExpired(waiter.error());
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 3s);
  EXPECT_TRUE(first.ok()) << first.error().Message();
  EXPECT_EQ(srv.Count("/api/device/token"), 1);
  EXPECT_EQ(tokens.Clears(), 0);
}

}  // namespace
}  // namespace zelvo::api
