// Renewal of an expired access token: one refresh and one repeat, what a
// rejected or failed refresh does to the tokens, and one refresh at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "api/client.h"
#include "fixtures.h"

namespace zelvo::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeTokens;
using testing::TestServer;

Context ctx() { return Context::Background().WithTimeout(10s); }

constexpr const char* kRenewWithR1 = R"({"grant_type":"refresh_token","refresh_token":"r1"})";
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

void serveRefresh(TestServer& srv, int status, const std::string& body) {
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

// One line per request as the service saw it: method, target, the
// Authorization header in brackets when one was sent, and the body.
std::vector<std::string> wire(const TestServer& srv) {
  std::vector<std::string> out;
  for (const auto& s : srv.Requests()) {
    std::string line = s.Method + " " + s.Target;
    if (auto auth = s.Headers.find("Authorization"); auth != s.Headers.end()) {
      line += " [" + auth->second + "]";
    }
    if (!s.Body.empty()) line += " " + s.Body;
    out.push_back(line);
  }
  return out;
}

// A request refused for its access token: the renewal the client asks for, the
// one repeat, and the tokens that are left.
TEST(RenewalTest, ARefusedRequestIsRenewedAndRepeatedOnce) {
  struct Case {
    const char* name;
    std::string refresh;  // the refresh token held
    std::string answer;   // the token endpoint's answer (200)
    std::vector<std::string> requests;
    bool ok;  // the request succeeds; otherwise the session is over
    // What the tokens hold afterwards.
    std::string access, kept_refresh;
    int64_t expires_in;
    std::string scope;
    int stores, clears;
  };
  const std::string get = "GET /api/messages";
  const std::string renew = "POST /api/device/token " + std::string(kRenewWithR1);
  const Case cases[] = {
      {"renewed, then repeated with the new token",
       "r1",
       kNewTokens,
       {get + " [Bearer old]", renew, get + " [Bearer new]"},
       true,
       "new",
       "r2",
       3600,
       "messages",
       1,
       0},
      {"the new token is refused as well: that is final",
       "r1",
       R"({"access_token":"still-old","expires_in":60})",
       {get + " [Bearer old]", renew, get + " [Bearer still-old]"},
       false,
       "",
       "",
       60,
       "",
       1,
       1},
      {"without a refresh token the session ends at once",
       "",
       kNewTokens,
       {get + " [Bearer old]"},
       false,
       "",
       "",
       0,
       "",
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    serveMessages(srv);
    serveRefresh(srv, 200, c.answer);
    srv.Start();
    FakeTokens tokens("old", c.refresh);
    Client client(srv.URL(), &tokens);

    auto r = client.ListThreads(ctx());
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error().Message();
      EXPECT_TRUE(r->HasClaimedKey);
    } else {
      ASSERT_FALSE(r.ok());
      expectSessionExpired(r.error());
    }
    EXPECT_EQ(wire(srv), c.requests);
    EXPECT_EQ(tokens.AccessToken(), c.access);
    EXPECT_EQ(tokens.RefreshToken(), c.kept_refresh);
    EXPECT_EQ(tokens.LastExpiresIn(), c.expires_in);
    EXPECT_EQ(tokens.LastScope(), c.scope);
    EXPECT_EQ(tokens.Stores(), c.stores);
    EXPECT_EQ(tokens.Clears(), c.clears);
  }
}

// A renewal that fails, called directly and by the refused request.
TEST(RenewalTest, RefreshOutcomes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string store_error;    // storing the new tokens fails with this ("": it works)
    std::string refresh_error;  // what Refresh itself returns
    bool auth_failed;           // ... and whether it ends the session
    bool cleared;               // whether the tokens are forgotten
  };
  const Case cases[] = {
      {"400 invalid grant", 400, R"({"error":"invalid_grant"})", "", kSessionExpired, true, true},
      {"400 expired", 400, R"({"error":"Refresh token EXPIRED"})", "", kSessionExpired, true, true},
      {"400 revoked", 400, R"({"error":"token revoked"})", "", kSessionExpired, true, true},
      {"400 names refresh_token", 400, R"({"error":"missing Refresh_Token"})", "", kSessionExpired,
       true, true},
      {"401 from the token endpoint", 401, R"({"error":"no"})", "", kSessionExpired, true, true},
      {"400 about something else", 400, R"({"error":"malformed body"})", "", "malformed body",
       false, false},
      {"403 saying invalid", 403, R"({"error":"invalid"})", "", "invalid", false, false},
      {"503", 503, "", "", "503 Service Unavailable", false, false},
      {"success without access token", 200, R"({"refresh_token":"r9"})", "", kInvalidRefresh, true,
       true},
      {"unreadable success", 200, "<html>", "",
       "decode response: invalid JSON: unexpected '<' at byte 1", false, false},
      {"storing the new tokens fails", 200, kNewTokens, "write tokens: disk full",
       "write tokens: disk full", false, false},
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
      tokens.FailOnTokens(c.store_error);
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
      tokens.FailOnTokens(c.store_error);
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

// Tokens that tell when the refresh token is read: a refused request reads it
// once it has its answer in hand, before it renews or waits for a renewal.
class WatchedTokens : public FakeTokens {
 public:
  using FakeTokens::FakeTokens;

  std::string RefreshToken() override {
    std::string token = FakeTokens::RefreshToken();
    std::lock_guard<std::mutex> lock(mu_);
    ++reads_;
    cv_.notify_all();
    return token;
  }
  int Reads() {
    std::lock_guard<std::mutex> lock(mu_);
    return reads_;
  }
  // Waits until the refresh token has been read `n` times; false after 5 seconds.
  bool WaitForReads(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, 5s, [&] { return reads_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int reads_ = 0;
};

// Requests refused together, each renewing or waiting for the renewal under
// way: however they interleave, no two renewals are at the service at once,
// no refresh token is presented twice, and every request succeeds.
TEST(RenewalTest, SimultaneousRejectionsNeverRenewTwiceAtOnce) {
  constexpr int kRequests = 3;
  WatchedTokens tokens("old", "r1");
  TestServer srv;
  Gate all_refused;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<int> issued{0};
  srv.Routes().Get("/api/messages", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer old") {
      all_refused.ArriveAndWait(kRequests);  // the requests are refused together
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
    // Held until every request has its refusal in hand (and the renewal has
    // read the token it sends), so the others meet this renewal under way.
    (void)tokens.WaitForReads(kRequests + 1);
    const int n = ++issued;
    --inside;
    res.set_content(R"({"access_token":"new-)" + std::to_string(n) + R"(","refresh_token":"r)" +
                        std::to_string(n + 1) + R"(","expires_in":60})",
                    "application/json");
  });
  srv.Start();
  Client client(srv.URL(), &tokens);

  Status results[kRequests];
  std::vector<std::thread> requests;
  for (Status& result : results) {
    requests.emplace_back([&client, &result] {
      auto r = client.ListThreads(ctx());
      result = r ? Ok() : Status(r.error());
    });
  }
  for (auto& t : requests) t.join();

  for (const auto& st : results) EXPECT_TRUE(st.ok()) << st.error().Message();
  EXPECT_EQ(most_inside.load(), 1);
  // Each renewal presents the refresh token the one before it was issued.
  std::vector<std::string> sent, want;
  for (const auto& s : srv.Requests()) {
    if (s.Target == "/api/device/token") sent.push_back(s.Body);
  }
  for (size_t i = 1; i <= sent.size(); ++i) {
    want.push_back(R"({"grant_type":"refresh_token","refresh_token":"r)" + std::to_string(i) +
                   R"("})");
  }
  EXPECT_FALSE(sent.empty());
  EXPECT_EQ(sent, want);
  EXPECT_EQ(tokens.Clears(), 0);
}

// A request refused while another request's renewal is held at the service
// waits for that renewal, and gives up on its own terms: its context, or
// RefreshWait. The renewal ends only after the waiter has returned, so an
// error here was never the renewal's outcome.
TEST(RenewalTest, AWaiterGivesUpWhileTheRenewalIsHeld) {
  struct Case {
    const char* name;
    std::chrono::milliseconds refresh_wait;
    std::chrono::milliseconds timeout;  // of the waiter's context
    bool cancel;                        // cancelled once its refusal is in hand
    std::string error;                  // the waiter's
    bool auth_failed;
    std::chrono::milliseconds at_least;  // the waiter's time before it gives up
  };
  const Case cases[] = {
      {"RefreshWait passes", 300ms, 10s, false, kSessionExpired, true, 300ms},
      {"its context is cancelled", 60s, 10s, true, kCanceled, false, 0ms},
      {"its deadline passes", 60s, 2s, false, kDeadlineExceeded, false, 2s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    serveMessages(srv);
    Gate release;
    srv.Routes().Post("/api/device/token", [&](const httplib::Request&, httplib::Response& res) {
      release.ArriveAndWait(1 << 30);
      res.set_content(kNewTokens, "application/json");
    });
    srv.Start();
    WatchedTokens tokens("old", "r1");
    ClientOptions opts;
    opts.RefreshWait = c.refresh_wait;
    Client client(srv.URL(), &tokens, opts);

    Status first;
    std::thread refresher([&] {
      auto r = client.ListThreads(ctx());
      first = r ? Ok() : Status(r.error());
    });
    if (!release.WaitForArrival()) {
      release.Open();
      refresher.join();
      FAIL() << "the first renewal never reached the server";
    }

    const int reads = tokens.Reads();
    std::stop_source stop;
    Status waiter;
    std::chrono::steady_clock::duration waited{};
    std::thread waiting([&] {
      const auto start = std::chrono::steady_clock::now();
      auto r = client.ListThreads(
          Context::Background().WithTimeout(c.timeout).WithStop(stop.get_token()));
      waited = std::chrono::steady_clock::now() - start;
      waiter = r ? Ok() : Status(r.error());
    });
    const bool refused = tokens.WaitForReads(reads + 1);
    if (c.cancel) stop.request_stop();
    waiting.join();
    release.Open();
    refresher.join();

    EXPECT_TRUE(refused) << "the waiter was never refused";
    ASSERT_FALSE(waiter.ok());
    EXPECT_EQ(waiter.error().Message(), c.error);
    EXPECT_EQ(IsAuthFailed(waiter.error()), c.auth_failed);
    EXPECT_GE(waited, c.at_least);
    EXPECT_LT(waited, c.at_least + 3s);
    EXPECT_TRUE(first.ok()) << first.error().Message();
    EXPECT_EQ(srv.Count("/api/device/token"), 1);
    EXPECT_EQ(tokens.Clears(), 0);
  }
}

// A renewal cut short by its own request's deadline says nothing about the
// session: the request ends for that reason and the tokens stay.
TEST(RenewalTest, ARenewalCutShortKeepsTheSession) {
  TestServer srv;
  serveMessages(srv);
  Gate release;
  srv.Routes().Post("/api/device/token", [&](const httplib::Request&, httplib::Response& res) {
    release.ArriveAndWait(1 << 30);
    res.set_content(kNewTokens, "application/json");
  });
  srv.Start();
  FakeTokens tokens("old", "r1");
  Client client(srv.URL(), &tokens);

  auto r = client.ListThreads(Context::Background().WithTimeout(1s));
  const bool renewing = release.WaitForArrival();
  release.Open();
  EXPECT_TRUE(renewing) << "the renewal never reached the server";
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "network: context deadline exceeded");
  EXPECT_FALSE(IsAuthFailed(r.error()));
  EXPECT_EQ(tokens.Clears(), 0);
  EXPECT_EQ(tokens.AccessToken(), "old");
  EXPECT_EQ(tokens.RefreshToken(), "r1");
}

}  // namespace
}  // namespace zelvo::api
