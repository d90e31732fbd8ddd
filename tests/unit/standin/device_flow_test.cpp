// Device login, token refresh and the access-token check, over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>

#include "fixture.h"
#include "util/text.h"

namespace zelvo::standin::testing {
namespace {

using std::chrono::seconds;

// Builds the poll body from the answer that issued the code. If that answer had no device_code,
// the body carries an empty one and the service's refusal shows up in the test.
Json poll(const Resp& code) { return Json{{"device_code", code.body.value("device_code", "")}}; }

// What the client takes for a dead refresh token: 401, or 400 whose text
// speaks of an invalid, expired or revoked (refresh_)token.
bool clientSeesInvalidToken(const Resp& r) {
  // A 401 is enough by itself; its text is not looked at.
  if (r.status == 401) return true;
  if (r.status != 400) return false;
  const std::string text = ToLowerASCII(r.body.value("error", ""));
  // Plain substring search in the lowercased text, so "invalid_request: ..." counts as a dead
  // token, and so does a text that merely names refresh_token.
  for (const char* word : {"invalid", "expired", "revoked", "refresh_token"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// Submits the form of the verification page for the account demo. The values go into the body
// without percent-encoding, so callers must pass only characters that need none. The result is
// empty when the connection fails, so it has to be tested before it is dereferenced.
httplib::Result approveOnPage(const std::string& url, const std::string& user_code,
                              const std::string& action) {
  httplib::Client cli(url);
  return cli.Post("/device", "user_code=" + user_code + "&account=demo&action=" + action,
                  "application/x-www-form-urlencoded");
}

TEST(DeviceFlow, CodeAnswerPointsAtTheVerificationPage) {
  // The callback runs on the fixture's settings before the service is built. Here it sets only the
  // lifetime, which has to come back as expires_in; the interval of 2 comes from the fixture.
  Standin s([](ServiceConfig& c) { c.code_ttl = seconds(900); });
  Resp r = s.Call("POST", "/api/device/code", Json{{"device_name", "zelvo-host-tui"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string user_code = r.body.value("user_code", "");
  // Eight characters and a dash in the middle; the page test below removes that dash at index 4.
  EXPECT_EQ(user_code.size(), 9u);
  EXPECT_EQ(r.body.value("verification_uri", ""), s.url() + "/device");
  EXPECT_EQ(r.body.value("verification_uri_complete", ""),
            s.url() + "/device?user_code=" + user_code);
  EXPECT_EQ(r.body.value("expires_in", 0), 900);
  EXPECT_EQ(r.body.value("interval", 0), 2);
  EXPECT_GE(r.body.value("device_code", "").size(), 32u);
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");

  // A second request gets a different code.
  Resp again = s.Call("POST", "/api/device/code", Json::object());
  EXPECT_NE(again.body.value("device_code", ""), r.body.value("device_code", ""));

  // The device name may be left out, as the request before shows, but a name that is not text is
  // refused.
  Resp bad = s.Call("POST", "/api/device/code", Json{{"device_name", 7}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.contains("error"));
}

TEST(DeviceFlow, PollWalksFromSlowDownThroughPendingToTokens) {
  // With automatic approval off, the login stays pending until the page is posted, so each state
  // can be observed.
  Standin s([](ServiceConfig& c) { c.auto_approve = false; });
  Resp code = s.Call("POST", "/api/device/code", Json{{"device_name", "zelvo-host-tui"}});

  // Polled before the interval is up: slow down, and the interval grows.
  s.Advance(seconds(1));
  // One second is less than the interval of 2, so the poll is refused and the interval grows by 5:
  // 2 + 5 = 7. The client has to keep to the new value from then on.
  Resp r = s.Call("POST", "/api/device/poll", poll(code));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "slow_down");
  EXPECT_EQ(r.body.value("interval", 0), 7);

  // Respecting the new interval: still pending.
  s.Advance(seconds(7));
  r = s.Call("POST", "/api/device/poll", poll(code));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "authorization_pending");
  EXPECT_EQ(r.body.value("interval", 0), 7);

  // Approval only changes the state of the login. The tokens are handed out by the next poll that
  // respects the interval.
  auto page = approveOnPage(s.url(), code.body.value("user_code", ""), "approve");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Device approved"), std::string::npos);

  // The interval stays at 7 after the approval, so the clock moves by that much again to keep this
  // poll from being answered with slow_down.
  s.Advance(seconds(7));
  r = s.Call("POST", "/api/device/poll", poll(code));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body.value("token_type", ""), "Bearer");
  EXPECT_EQ(r.body.value("expires_in", 0), 1800);
  EXPECT_FALSE(r.body.value("scope", "").empty());
  const std::string access = r.body.value("access_token", "");
  ASSERT_FALSE(access.empty());
  EXPECT_FALSE(r.body.value("refresh_token", "").empty());
  // A client may look at the error member before the tokens, so a successful answer must not carry
  // one.
  EXPECT_FALSE(r.body.contains("error"));
  EXPECT_EQ(s.Call("GET", "/api/messages", std::nullopt, access).status, 200);

  // The code is spent.
  s.Advance(seconds(7));
  r = s.Call("POST", "/api/device/poll", poll(code));
  EXPECT_EQ(r.status, 400);
  EXPECT_TRUE(r.body.value("error", "").starts_with("invalid_grant")) << r.raw;
}

TEST(DeviceFlow, EndStatesAndFlowStatus) {
  struct Case {
    const char* name;
    int flow_status;
    // Runs after the code was issued and before the poll. It can move the clock or decide on the
    // page, and what it returns is sent as the poll body, which lets the last two cases send
    // something other than the issued code.
    std::function<Json(Standin&, const Resp& code)> act;  // returns the poll body
    int want_status;
    std::string want_error;
  };
  // The 601 seconds outlast the default lifetime of a code, as this test sets none. The 2 seconds
  // just satisfy the interval. The pairs with flow_status 400 and 200 show that the setting
  // changes the HTTP status and leaves the error text alone.
  const Case cases[] = {
      {"expired code", 400,
       [](Standin& s, const Resp& code) {
         s.Advance(seconds(601));
         return poll(code);
       },
       400, "expired_token"},
      {"denied on the page", 400,
       [](Standin& s, const Resp& code) {
         auto page = approveOnPage(s.url(), code.body.value("user_code", ""), "deny");
         EXPECT_TRUE(page && page->status == 200);
         s.Advance(seconds(2));
         return poll(code);
       },
       400, "access_denied"},
      {"pending answered with 200", 200,
       [](Standin& s, const Resp& code) {
         s.Advance(seconds(2));
         return poll(code);
       },
       200, "authorization_pending"},
      {"expired answered with 200", 200,
       [](Standin& s, const Resp& code) {
         s.Advance(seconds(601));
         return poll(code);
       },
       200, "expired_token"},
      {"unknown device code", 400,
       [](Standin&, const Resp&) {
         return Json{{"device_code", "0123abcd"}};
       },
       400, "invalid_grant: unknown device code"},
      {"missing device code", 400, [](Standin&, const Resp&) { return Json::object(); }, 400,
       "invalid_request: device_code is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own service, because the clock only moves forward here and flow_status
    // is fixed when the service is built.
    Standin s([&](ServiceConfig& cfg) {
      cfg.auto_approve = false;
      cfg.flow_status = c.flow_status;
    });
    Resp code = s.Call("POST", "/api/device/code", Json::object());
    // The argument is evaluated before the request goes out, so the clock or the decision is
    // already changed when the poll arrives.
    Resp r = s.Call("POST", "/api/device/poll", c.act(s, code));
    EXPECT_EQ(r.status, c.want_status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.want_error);
    // With flow_status 200 the status no longer tells success from waiting, so the body must not
    // look like a token answer.
    EXPECT_FALSE(r.body.contains("access_token"));
  }
}

TEST(DeviceFlow, AutomaticApprovalWaitsForTheDelay) {
  // Overrides the fixture's delay of 0. The polls come at 2, 4 and 6 seconds: the first two fall
  // before the 5 seconds are up, the third after. Steps of 2 seconds also keep to the interval.
  Standin s([](ServiceConfig& c) { c.approve_delay = std::chrono::milliseconds(5000); });
  Resp code = s.Call("POST", "/api/device/code", Json::object());
  for (int i = 0; i < 2; ++i) {
    s.Advance(seconds(2));
    Resp r = s.Call("POST", "/api/device/poll", poll(code));
    EXPECT_EQ(r.body.value("error", ""), "authorization_pending");
  }
  s.Advance(seconds(2));
  Resp r = s.Call("POST", "/api/device/poll", poll(code));
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_FALSE(r.body.value("access_token", "").empty());
}

TEST(Tokens, RefreshRotatesAndReuseEndsTheLogin) {
  Standin s;
  Tokens first = s.Login();
  auto refresh = [&](const std::string& token) {
    return s.Call("POST", "/api/device/token",
                  Json{{"grant_type", "refresh_token"}, {"refresh_token", token}});
  };

  Resp r = refresh(first.refresh);
  ASSERT_EQ(r.status, 200) << r.raw;
  Tokens second{r.body.value("access_token", ""), r.body.value("refresh_token", "")};
  EXPECT_NE(second.access, first.access);
  EXPECT_NE(second.refresh, first.refresh);
  EXPECT_FALSE(second.refresh.empty());
  EXPECT_EQ(r.body.value("expires_in", 0), 1800);
  EXPECT_EQ(s.Call("GET", "/api/messages", std::nullopt, second.access).status, 200);

  // The rotated token is refused, and its reuse ends every token of the login.
  Resp reuse = refresh(first.refresh);
  EXPECT_TRUE(clientSeesInvalidToken(reuse)) << reuse.raw;
  EXPECT_TRUE(clientSeesInvalidToken(refresh(second.refresh)));
  EXPECT_EQ(s.Call("GET", "/api/messages", std::nullopt, second.access).status, 401);

  // Another login is not affected by the first one's end.
  Tokens other = s.Login();
  EXPECT_EQ(refresh(other.refresh).status, 200);
}

TEST(Tokens, RefreshRejections) {
  Standin s([](ServiceConfig& c) { c.refresh_ttl = seconds(3600); });
  Tokens t = s.Login();
  struct Case {
    const char* name;
    Json body;
    // Moves the clock before the request. The waits add up over the table, because all cases share
    // one service.
    std::chrono::seconds wait;
    bool token_error;  // the client must treat the answer as a dead token
  };
  // The expired token has to come last, since the clock cannot be turned back for the others: 3601
  // seconds is one more than the configured 3600. The first case sends a refresh token that is
  // still good with the wrong grant type, so its error text must contain none of the words the
  // client takes for a dead token, or a client would drop a working login.
  const Case cases[] = {
      {"wrong grant type", Json{{"grant_type", "password"}, {"refresh_token", t.refresh}},
       seconds(0), false},
      {"missing token", Json{{"grant_type", "refresh_token"}}, seconds(0), true},
      {"unknown token", Json{{"grant_type", "refresh_token"}, {"refresh_token", "zrt_nope"}},
       seconds(0), true},
      {"access token offered as refresh token",
       Json{{"grant_type", "refresh_token"}, {"refresh_token", t.access}}, seconds(0), true},
      {"expired token", Json{{"grant_type", "refresh_token"}, {"refresh_token", t.refresh}},
       seconds(3601), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.Advance(c.wait);
    Resp r = s.Call("POST", "/api/device/token", c.body);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_FALSE(r.body.value("error", "").empty());
    // Compared in both directions: a dead token must be recognised, and the wrong grant type must
    // not be mistaken for one.
    EXPECT_EQ(clientSeesInvalidToken(r), c.token_error) << r.raw;
    EXPECT_FALSE(r.body.contains("access_token"));
  }
}

TEST(Tokens, AccessTokenExpiresAfterItsLifetime) {
  Standin s([](ServiceConfig& c) { c.token_ttl = seconds(60); });
  Tokens t = s.Login();
  // Login() polls after its own wait, so the token's age is 0 when it returns. At 59 seconds it is
  // accepted, at 60 it is refused: the lifetime's last instant no longer counts.
  s.Advance(seconds(59));
  EXPECT_EQ(s.Call("GET", "/api/messages", std::nullopt, t.access).status, 200);
  s.Advance(seconds(1));
  Resp r = s.Call("GET", "/api/messages", std::nullopt, t.access);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body.value("error", ""), kInvalidTokenText);
  // The refresh token outlives the access token, so the client gets on without a new device login.
  // The renewed token has the same configured lifetime of 60 seconds.
  Resp renewed = s.Call("POST", "/api/device/token",
                        Json{{"grant_type", "refresh_token"}, {"refresh_token", t.refresh}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(renewed.body.value("expires_in", 0), 60);
  EXPECT_EQ(
      s.Call("GET", "/api/messages", std::nullopt, renewed.body.value("access_token", "")).status,
      200);
}

TEST(Tokens, AuthenticatedRoutesAnswer401WithoutAValidToken) {
  Standin s;
  Tokens t = s.Login();
  // The hash and the fingerprint have a plausible length and alphabet, so a refusal comes from the
  // token and not from a malformed path.
  const std::string hash(64, 'a');
  const std::string fp(40, 'A');
  struct Route {
    const char* method;
    std::string path;
    std::optional<Json> body;
  };
  // Some of these requests would fail even with a good token, such as the key upload with the text
  // "x". The 401 expected for them shows that the token is checked before the body.
  const Route routes[] = {
      {"GET", "/api/messages", std::nullopt},
      {"POST", "/api/messages", Json{{"recipientFingerprint", fp}, {"ciphertext", "x"}}},
      {"POST", "/api/messages/mute", Json{{"senderHash", hash}, {"muted", true}}},
      {"GET", "/api/messages/threads/" + hash, std::nullopt},
      {"GET", "/api/messages/threads/" + hash + "/reply-key", std::nullopt},
      {"GET", "/api/messages/m_0123", std::nullopt},
      {"GET", "/api/pgp/keys/" + fp, std::nullopt},
      {"GET", "/api/account/pgp-key", std::nullopt},
      {"PUT", "/api/account/pgp-key", Json{{"publicKeyArmored", "x"}}},
      {"POST", "/api/account/pgp-key/verify", Json{{"code", "abcd"}}},
  };
  // An empty token makes Call leave out the Authorization header altogether. The refresh token is
  // alive but of the wrong kind. With the ten routes this gives 30 requests, all expected to get
  // the same text, so the answer does not tell which of the three it was.
  const std::pair<const char*, std::string> tokens[] = {
      {"no token", ""},
      {"unknown token", "zat_0000"},
      {"refresh token", t.refresh},
  };
  for (const auto& route : routes) {
    for (const auto& [what, token] : tokens) {
      SCOPED_TRACE(std::string(route.method) + " " + route.path + " with " + what);
      Resp r = s.Call(route.method, route.path, route.body, token);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.body.value("error", ""), kInvalidTokenText);
    }
  }
}

TEST(VerificationPage, EscapesWhatItShowsAndRefusesForeignHosts) {
  Standin s([](ServiceConfig& c) { c.auto_approve = false; });
  Resp code =
      s.Call("POST", "/api/device/code", Json{{"device_name", "<script>alert(1)</script>"}});
  const std::string user_code = code.body.value("user_code", "");

  httplib::Client cli(s.url());
  // The code may be typed in lower case and without its dash.
  std::string typed = ToLowerASCII(user_code);
  // Removes the dash: a code of the form abcd-efgh becomes abcdefgh.
  typed.erase(4, 1);
  auto res = cli.Get("/device?user_code=" + typed);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The page may contain no such tag at all, so a script of its own would also fail this check.
  EXPECT_EQ(res->body.find("<script>"), std::string::npos);
  EXPECT_NE(res->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  // DENY keeps the page out of frames on other sites, where a user could be led to click on the
  // approval unknowingly. The policy "default-src 'none'" forbids every load that is not allowed
  // explicitly.
  EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
            std::string::npos);

  // The code decodes to "><b>x, which would close a quoted attribute and open a tag if it were
  // echoed unchanged. The refusal has to show it with entities.
  res = cli.Post("/device", "user_code=%22%3E%3Cb%3Ex&action=approve",
                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body.find("\"><b>x"), std::string::npos);
  EXPECT_NE(res->body.find("&quot;&gt;&lt;b&gt;x"), std::string::npos);
  EXPECT_NE(res->body.find("unknown or expired code"), std::string::npos);

  // The space and the capitals make the account name unacceptable. The refusal must not use up the
  // code, because the next request approves the same one.
  res = cli.Post("/device", "user_code=" + typed + "&account=Bad%20Name&action=approve",
                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);

  res = cli.Post("/device", "user_code=" + typed + "&account=alice&action=approve",
                 "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  // A page whose name was pointed at this address is not served.
  res = cli.Get("/device", {{"Host", "evil.example:80"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 421);
  res = cli.Post("/api/device/code", {{"Host", "evil.example"}}, "{}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 421);
}

}  // namespace
}  // namespace zelvo::standin::testing
