// Every service operation on the wire: method, target, body bytes, the token,
// and how the answer is read.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "api/client.h"
#include "fixtures.h"

namespace zelvo::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeTokens;
using testing::TestServer;

// Each call builds a new context, so the ten seconds run for one operation and not for the whole
// test.
Context ctx() { return Context::Background().WithTimeout(10s); }

// Dereferences the parse result unchecked, so the text must be a valid timestamp; use it with
// literals only.
Time at(const char* text) { return *Time::Parse(text); }

// Serves `answer` with `status` to every request.
void serveAll(TestServer& srv, int status, const std::string& answer) {
  // Status and answer are captured by value because the handler runs long after this function
  // returns, and the answer may be a temporary, as in serveAll(srv, 200, "").
  auto h = [status, answer](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!answer.empty()) res.set_content(answer, "application/json");
  };
  // The pattern matches any path, so a wrong target still gets its answer and shows up in the
  // comparison of targets instead of as a 404.
  srv.Routes().Get(".*", h);
  srv.Routes().Post(".*", h);
  srv.Routes().Put(".*", h);
}

// Forty hex digits, used both as an argument and inside the expected bodies and targets.
constexpr const char* kFpr = "0123456789ABCDEF0123456789ABCDEF01234567";

// Runs each row against its own server: the row's lambda checks how the answer was read, then the
// loop checks the one request that the server recorded.
TEST(EndpointsTest, EachOperationOnTheWire) {
  struct Case {
    const char* name;
    const char* method;
    std::string target;
    // Compared byte for byte, so member order, spacing and escapes count.
    std::string body;  // empty: no body
    // True demands the bearer token; false demands that no Authorization header is sent, even
    // though the client holds tokens.
    bool auth;
    std::string answer;
    // An ASSERT that fails in here leaves only the lambda; the loop still goes on to check the
    // request.
    std::function<void(Client&)> call;  // calls the operation and checks what it read
  };
  const Case cases[] = {
      {"StartDeviceCode", "POST", "/api/device/code", R"({"device_name":"zelvo-host-tui"})", false,
       R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"https://z.example/device",
           "verification_uri_complete":"https://z.example/device?code=ABCD-EFGH","expires_in":900,"interval":5})",
       [](Client& c) {
         auto r = c.StartDeviceCode(ctx(), "zelvo-host-tui");
         // Must stop here on failure, since the lines below reach into the value.
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_EQ(r->DeviceCode, "dc-1");
         EXPECT_EQ(r->UserCode, "ABCD-EFGH");
         EXPECT_EQ(r->VerificationURI, "https://z.example/device");
         EXPECT_EQ(r->VerificationURIComplete, "https://z.example/device?code=ABCD-EFGH");
         EXPECT_EQ(r->ExpiresIn, 900);
         EXPECT_EQ(r->Interval, 5);
       }},
      {"StartDeviceCode without a name", "POST", "/api/device/code", "{}", false, "{}",
       [](Client& c) { ASSERT_TRUE(c.StartDeviceCode(ctx(), "").ok()); }},
      {"PollDevice", "POST", "/api/device/poll", R"({"device_code":"dc\u003c\u003e\u0026"})", false,
       R"({"access_token":"a1","refresh_token":"r1","token_type":"Bearer","expires_in":1800,"scope":"all"})",
       [](Client& c) {
         auto r = c.PollDevice(ctx(), "dc<>&");
         // The operation returns a response and an error side by side, not one or the other;
         // PollDeviceStates shows a row where both are set.
         EXPECT_FALSE(r.Err.has_value());
         ASSERT_TRUE(r.Response.has_value());
         EXPECT_EQ(r.Response->AccessToken, "a1");
         EXPECT_EQ(r.Response->RefreshToken, "r1");
         EXPECT_EQ(r.Response->TokenType, "Bearer");
         EXPECT_EQ(r.Response->ExpiresIn, 1800);
         EXPECT_EQ(r.Response->Scope, "all");
       }},
      {"ListThreads", "GET", "/api/messages", "", true,
       R"({"hasClaimedKey":true,"threads":[
           {"senderHash":"h2","lastMessageAt":"2026-02-03T04:05:06Z","unreadCount":1,"messageCount":4,"isMuted":false},
           {"senderHash":"h1","lastMessageAt":"2026-01-01T00:00:00Z","unreadCount":0,"messageCount":1,"isMuted":true}]})",
       [](Client& c) {
         auto r = c.ListThreads(ctx());
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_TRUE(r->HasClaimedKey);
         ASSERT_EQ(r->Threads.size(), 2u);
         // h2 comes before h1 in the answer, so sorting by hash on the client would fail here.
         EXPECT_EQ(r->Threads[0].SenderHash, "h2");  // the service's order
         EXPECT_EQ(r->Threads[0].LastMessageAt, at("2026-02-03T04:05:06Z"));
         EXPECT_EQ(r->Threads[0].UnreadCount, 1);
         EXPECT_EQ(r->Threads[0].MessageCount, 4);
         EXPECT_EQ(r->Threads[1].SenderHash, "h1");
         EXPECT_TRUE(r->Threads[1].IsMuted);
       }},
      {"ListThreadMessages", "GET", "/api/messages/threads/ab12", "", true,
       R"({"hasClaimedKey":true,"isMuted":true,"messages":[
           {"id":"m1","senderHash":"ab12","size":321,"createdAt":"2026-02-03T04:05:06Z","readAt":null},
           {"id":"m2","senderHash":"ab12","size":5,"createdAt":"2026-02-04T00:00:00Z","readAt":"2026-02-05T00:00:00Z"}]})",
       [](Client& c) {
         auto r = c.ListThreadMessages(ctx(), "ab12");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_TRUE(r->HasClaimedKey);
         EXPECT_TRUE(r->IsMuted);
         ASSERT_EQ(r->Messages.size(), 2u);
         EXPECT_EQ(r->Messages[0].ID, "m1");
         EXPECT_EQ(r->Messages[0].SenderHash, "ab12");
         EXPECT_EQ(r->Messages[0].Size, 321);
         EXPECT_EQ(r->Messages[0].CreatedAt, at("2026-02-03T04:05:06Z"));
         // A JSON null reads as an empty optional, not as a zero time.
         EXPECT_FALSE(r->Messages[0].ReadAt.has_value());
         // Compares an optional with a plain time; an empty optional is unequal, so no separate
         // has_value check is needed.
         EXPECT_EQ(r->Messages[1].ReadAt, at("2026-02-05T00:00:00Z"));
       }},
      {"GetMessage", "GET", "/api/messages/m1", "", true,
       R"({"message":{"id":"m1","senderHash":"ab12","size":27,"createdAt":"2026-02-03T04:05:06Z",
           "readAt":"2026-02-03T05:00:00Z","ciphertext":"-----BEGIN PGP MESSAGE-----\n..."}})",
       [](Client& c) {
         auto r = c.GetMessage(ctx(), "m1");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         // The fields sit under "message" in the answer, and the operation hands back that inner
         // record directly.
         EXPECT_EQ(r->ID, "m1");
         EXPECT_EQ(r->SenderHash, "ab12");
         EXPECT_EQ(r->Size, 27);
         EXPECT_EQ(r->CreatedAt, at("2026-02-03T04:05:06Z"));
         EXPECT_EQ(r->ReadAt, at("2026-02-03T05:00:00Z"));
         EXPECT_EQ(r->Ciphertext, "-----BEGIN PGP MESSAGE-----\n...");
       }},
      {"SendMessage", "POST", "/api/messages",
       std::string(R"({"recipientFingerprint":")") + kFpr +
           R"(","ciphertext":"-----BEGIN PGP MESSAGE-----\n\nwcB\u003c\u003e\u0026\n"})",
       true, R"({"message":{"id":"new-1","extra":true}})",
       [](Client& c) {
         auto r = c.SendMessage(ctx(), kFpr, "-----BEGIN PGP MESSAGE-----\n\nwcB<>&\n");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         // Only the id is returned; the unknown member "extra" in the answer must not make the
         // read fail.
         EXPECT_EQ(*r, "new-1");
       }},
      {"Mute", "POST", "/api/messages/mute", R"({"senderHash":"ab12","muted":true})", true,
       R"({"ok":true,"senderHash":"ab12","isMuted":true})",
       [](Client& c) {
         auto r = c.Mute(ctx(), "ab12", true);
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_TRUE(r->OK);
         EXPECT_EQ(r->SenderHash, "ab12");
         EXPECT_TRUE(r->IsMuted);
       }},
      {"Unmute", "POST", "/api/messages/mute", R"({"senderHash":"ab12","muted":false})", true,
       R"({"ok":true,"senderHash":"ab12","isMuted":false})",
       [](Client& c) {
         // Same endpoint as the row before. The expected body holds "muted":false, so a false
         // value has to be written out and not dropped as a default.
         auto r = c.Mute(ctx(), "ab12", false);
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_FALSE(r->IsMuted);
       }},
      {"ReplyKey", "GET", "/api/messages/threads/ab12/reply-key", "", true,
       std::string(R"({"fingerprint":")") + kFpr +
           R"(","publicKeyArmored":"-----BEGIN PGP PUBLIC KEY BLOCK-----"})",
       [](Client& c) {
         auto r = c.ReplyKey(ctx(), "ab12");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_EQ(r->Fingerprint, kFpr);
         EXPECT_EQ(r->PublicKeyArmored, "-----BEGIN PGP PUBLIC KEY BLOCK-----");
       }},
      {"LookupKey", "GET", std::string("/api/pgp/keys/") + kFpr, "", true,
       std::string(R"({"fingerprint":")") + kFpr + R"(","publicKeyArmored":"PUB"})",
       [](Client& c) {
         auto r = c.LookupKey(ctx(), kFpr);
         ASSERT_TRUE(r.ok()) << r.error().Message();
         EXPECT_EQ(r->PublicKeyArmored, "PUB");
       }},
      {"AccountPgpKey without a key", "GET", "/api/account/pgp-key", "", true, R"({"key":null})",
       [](Client& c) {
         auto r = c.AccountPgpKey(ctx());
         ASSERT_TRUE(r.ok()) << r.error().Message();
         // Having no key is a success with an empty Key, not an error.
         EXPECT_FALSE(r->Key.has_value());
       }},
      {"PutPgpKey", "PUT", "/api/account/pgp-key", R"({"publicKeyArmored":"PUB\nKEY"})", true,
       R"({"key":{"id":"k1","fingerprint":"FPR","status":"pending","verifyChallengeCiphertext":"CHALLENGE",
           "verifyExpiresAt":"2026-02-03T04:15:00Z","hasUserIdsWarning":true,"updatedAt":"2026-02-03T04:05:00Z"}})",
       [](Client& c) {
         auto r = c.PutPgpKey(ctx(), "PUB\nKEY");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         // A second guard: the call can succeed and still carry no key, and the lines below
         // dereference it.
         ASSERT_TRUE(r->Key.has_value());
         EXPECT_EQ(r->Key->Status, "pending");
         EXPECT_EQ(r->Key->VerifyChallengeCiphertext, "CHALLENGE");
         EXPECT_EQ(r->Key->VerifyExpiresAt, at("2026-02-03T04:15:00Z"));
         EXPECT_TRUE(r->Key->HasUserIdsWarn);
       }},
      {"VerifyPgpKey", "POST", "/api/account/pgp-key/verify", R"({"code":"s3cret"})", true,
       R"({"key":{"id":"k1","fingerprint":"FPR","status":"claimed","updatedAt":"2026-02-03T04:06:00Z"}})",
       [](Client& c) {
         auto r = c.VerifyPgpKey(ctx(), "s3cret");
         ASSERT_TRUE(r.ok()) << r.error().Message();
         ASSERT_TRUE(r->Key.has_value());
         EXPECT_EQ(r->Key->Status, "claimed");
         // The answer leaves this member out, which must read as an empty optional and not as an
         // empty string.
         EXPECT_FALSE(r->Key->VerifyChallengeCiphertext.has_value());
         EXPECT_EQ(r->Key->UpdatedAt, at("2026-02-03T04:06:00Z"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each row keeps the recorded requests down to that row's own.
    TestServer srv;
    serveAll(srv, 200, c.answer);
    srv.Start();
    // The client is given a pointer to the tokens, so they are declared first and outlive it.
    FakeTokens tokens("acc", "ref");
    Client client(srv.URL(), &tokens);

    c.call(client);

    const auto seen = srv.Requests();
    // Exactly one request: no retry and no extra call to renew a token. It is an ASSERT because
    // the lines below index the first entry.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Method, c.method);
    EXPECT_EQ(seen[0].Target, c.target);
    EXPECT_EQ(seen[0].Body, c.body);
    // The header goes with a body and only with one. A body of "{}" is not empty, so
    // StartDeviceCode without a name still needs it.
    EXPECT_EQ(seen[0].Headers.count("Content-Type"), c.body.empty() ? 0u : 1u);
    if (c.auth) {
      EXPECT_EQ(seen[0].Headers.at("Authorization"), "Bearer acc");
    } else {
      EXPECT_EQ(seen[0].Headers.count("Authorization"), 0u);
    }
  }
}

// The listings carry their version (ETag); asked with it, a service that
// knows it answers "304 Not Modified" and the rows are not sent again. One
// that names no version is read as always.
TEST(EndpointsTest, ListingsAreAskedOnlyIfChanged) {
  TestServer srv;
  const std::string listing = R"({"hasClaimedKey": true, "threads": [{"senderHash": "h1"}]})";
  srv.Routes().Get("/api/messages", [&](const httplib::Request& req, httplib::Response& res) {
    // Set before the branch, so the 304 carries the version as well as the full answer. The quotes
    // are part of the value.
    res.set_header("ETag", "\"v1\"");
    // A missing header reads as an empty string, so an unconditional request falls through to the
    // full listing.
    if (req.get_header_value("If-None-Match") == "\"v1\"") {
      res.status = 304;
      return;
    }
    res.set_content(listing, "application/json");
  });
  // This route names no version and ignores the condition, which is the case tested after the
  // loop.
  srv.Routes().Get("/api/messages/threads/h1", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"messages": []})", "application/json");
  });
  srv.Start();
  FakeTokens tokens("acc", "ref");
  // One client serves all the rows. The last row must send "v0" although earlier answers named
  // "v1", so the condition comes from the argument and not from anything remembered.
  Client client(srv.URL(), &tokens);

  struct Case {
    const char* name;
    std::string etag;
    bool changed;
    std::string sent;  // the If-None-Match header sent; empty: none
  };
  const Case cases[] = {
      {"unconditional", "", true, ""},
      {"the version held", "\"v1\"", false, "\"v1\""},
      {"an older version", "\"v0\"", true, "\"v0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = client.ListThreadsIfChanged(ctx(), c.etag);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    // A 304 is a success without a Value; the caller keeps the rows it already has.
    EXPECT_EQ(got->Value.has_value(), c.changed);
    if (c.changed) {
      EXPECT_EQ(got->Value->Threads.at(0).SenderHash, "h1");
    }
    EXPECT_EQ(got->ETag, "\"v1\"");
    // Takes the headers of the latest request as a copy, so the iterator found below stays valid.
    const auto seen = srv.Requests().back().Headers;
    const auto sent = seen.find("If-None-Match");
    EXPECT_EQ(sent == seen.end() ? "" : sent->second, c.sent);
    // Compression is asked for on each of these requests, conditional or not.
    EXPECT_NE(seen.at("Accept-Encoding").find("gzip"), std::string::npos);
  }

  // The version is sent, but the answer is a plain 200, so the rows must arrive and the returned
  // ETag must be empty.
  auto thread = client.ListThreadMessagesIfChanged(ctx(), "h1", "\"v1\"");
  ASSERT_TRUE(thread.ok()) << thread.error().Message();
  EXPECT_TRUE(thread->Value.has_value()) << "a service without versions answers in full";
  EXPECT_EQ(thread->ETag, "");
}

TEST(EndpointsTest, CompressedAnswersArriveDecoded) {
  TestServer srv;
  std::string big = R"({"hasClaimedKey": true, "threads": [)";
  // 2000 similar rows give a body of 96,927 bytes, large and repetitive enough to compress well.
  for (int i = 0; i < 2000; ++i) {
    big += std::string(i > 0 ? "," : "") + R"({"senderHash": "sender-)" + std::to_string(i) +
           R"(", "messageCount": 1})";
  }
  big += "]}";
  // The handler sets plain JSON; compressing it is left to the HTTP library, which does so when
  // the request accepts gzip.
  srv.Routes().Get("/api/messages", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/json");
  });
  // What went over the wire, known once the answer is out.
  std::mutex mu;
  std::string encoding;
  size_t wire = 0;
  // Runs on a server thread, hence the mutex. By then the response body is the compressed one, so
  // its size is what was sent.
  srv.Routes().set_logger([&](const httplib::Request&, const httplib::Response& res) {
    std::lock_guard lock(mu);
    encoding = res.get_header_value("Content-Encoding");
    wire = res.body.size();
  });
  srv.Start();
  FakeTokens tokens("acc", "ref");
  Client client(srv.URL(), &tokens);
  auto got = client.ListThreads(ctx());
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->Threads.size(), 2000u);
  EXPECT_EQ(got->Threads.back().SenderHash, "sender-1999");
  // The client can return before the logger has run, so this waits up to five seconds for it. The
  // lock is held for one pass at a time, or the logger could never get in.
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    std::lock_guard lock(mu);
    if (wire > 0) break;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(encoding, "gzip");
  // The limit is 96927 / 4 = 24231 bytes. A size still at zero would pass this, so it is the
  // encoding check above that catches a logger that never ran.
  EXPECT_LT(wire, big.size() / 4);
}

// A 200 without a body counts as success, and each operation returns a record with default fields.
TEST(EndpointsTest, EmptySuccessGivesEmptyRecords) {
  TestServer srv;
  serveAll(srv, 200, "");
  srv.Start();
  // No tokens are given: the operations still go out and succeed without them.
  Client client(srv.URL());

  auto id = client.SendMessage(ctx(), kFpr, "CT");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "");
  auto msg = client.GetMessage(ctx(), "m1");
  ASSERT_TRUE(msg.ok());
  EXPECT_EQ(msg->ID, "");
  // A plain time that is absent becomes the zero time, while the optional ReadAt below stays
  // empty.
  EXPECT_TRUE(msg->CreatedAt.IsZero());
  EXPECT_FALSE(msg->ReadAt.has_value());
  auto key = client.AccountPgpKey(ctx());
  ASSERT_TRUE(key.ok());
  EXPECT_FALSE(key->Key.has_value());
}

// Polling reports its state in two ways, inside a 200 or as an error status, and both must end in
// the same kind of error.
TEST(EndpointsTest, PollDeviceStates) {
  struct Case {
    const char* name;
    int status;
    std::string answer;
    bool has_response;
    int err_status;  // 0: no error
    // Also compared with the response's own Error member when there is a response, so the row
    // still pending expects both to be empty.
    std::string err_message;
    int64_t err_interval;
  };
  // With a 200 and "slow_down", the response is kept and the error is given status 400 and
  // interval 10. With a real error status, such as 428, there is no response and the status is
  // kept. An interval the answer leaves out reads as 0.
  const Case cases[] = {
      {"state in a success", 200, R"({"error":"slow_down","interval":10})", true, 400, "slow_down",
       10},
      {"state as an error status", 400, R"({"error":"authorization_pending","interval":5})", false,
       400, "authorization_pending", 5},
      {"other error status", 428, R"({"error":"authorization_pending"})", false, 428,
       "authorization_pending", 0},
      {"expired code", 200, R"({"error":"expired_token"})", true, 400, "expired_token", 0},
      {"still pending", 200, "{}", true, 0, "", 0},
      {"401 is the service's word, not a lost session", 401, R"({"error":"unknown device code"})",
       false, 401, "unknown device code", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    serveAll(srv, c.status, c.answer);
    srv.Start();
    // Tokens are supplied so that a 401 would have something to renew or clear; the checks at the
    // end of the loop show that neither happens.
    FakeTokens tokens("acc", "ref");
    Client client(srv.URL(), &tokens);

    auto r = client.PollDevice(ctx(), "dc-1");
    EXPECT_EQ(r.Response.has_value(), c.has_response);
    if (c.has_response) {
      EXPECT_TRUE(r.Response->AccessToken.empty());
      EXPECT_EQ(r.Response->Error, c.err_message);
    }
    // Both sides must agree before the error is opened below.
    ASSERT_EQ(r.Err.has_value(), c.err_status != 0);
    if (r.Err) {
      EXPECT_EQ(r.Err->Message(), c.err_message);
      // Gives a null pointer when the error is of another type, so it is checked before use.
      const APIError* e = As<APIError>(*r.Err);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Status, c.err_status);
      EXPECT_EQ(e->Interval, c.err_interval);
      // Holds for the 401 row too: a refused device code must not look like a failed login.
      EXPECT_FALSE(e->AuthFailed);
    }
    EXPECT_EQ(srv.Requests().size(), 1u);  // never renewed or repeated
    EXPECT_EQ(tokens.Clears(), 0);
  }
}

TEST(EndpointsTest, PathArgumentsStayOneSegment) {
  struct Case {
    const char* name;
    std::string arg;
    std::string escaped;
  };
  // A slash becomes %2F, and a percent sign is escaped again, so "a b%20" turns into "a%20b%2520".
  // Dots stay plain inside a longer argument, but "." and ".." alone become %2E and %2E%2E, since
  // a bare dot segment would change the path. Non-ASCII text is escaped byte by byte.
  const Case cases[] = {
      {"hex", "0123abcdEF", "0123abcdEF"},
      {"unreserved", "a-b.c_d~e", "a-b.c_d~e"},
      {"climbing", "../account/pgp-key", "..%2Faccount%2Fpgp-key"},
      {"query and fragment", "a?b=1#c", "a%3Fb%3D1%23c"},
      {"space and percent", "a b%20", "a%20b%2520"},
      {"dot dot", "..", "%2E%2E"},
      {"dot", ".", "%2E"},
      {"non-ASCII", "\xc3\xbc", "%C3%BC"},
  };
  struct Op {
    const char* name;
    std::string prefix;
    std::string suffix;
    // Returns only whether the operation succeeded; the targets are compared together at the end.
    std::function<bool(Client&, const std::string&)> call;
  };
  const Op ops[] = {
      {"ListThreadMessages", "/api/messages/threads/", "",
       [](Client& c, const std::string& a) { return c.ListThreadMessages(ctx(), a).ok(); }},
      {"GetMessage", "/api/messages/", "",
       [](Client& c, const std::string& a) { return c.GetMessage(ctx(), a).ok(); }},
      {"ReplyKey", "/api/messages/threads/", "/reply-key",
       [](Client& c, const std::string& a) { return c.ReplyKey(ctx(), a).ok(); }},
      {"LookupKey", "/api/pgp/keys/", "",
       [](Client& c, const std::string& a) { return c.LookupKey(ctx(), a).ok(); }},
  };
  // One server takes all 4 x 8 = 32 requests. The calls run one after another, so the recorded
  // order matches the order of the expected list.
  TestServer srv;
  serveAll(srv, 200, "{}");
  srv.Start();
  Client client(srv.URL());
  std::vector<std::string> want;
  for (const auto& op : ops) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.name) + " " + c.name);
      // An EXPECT, so a failed call still adds its target below and the two lists stay in step.
      EXPECT_TRUE(op.call(client, c.arg));
      want.push_back(op.prefix + c.escaped + op.suffix);
    }
  }
  std::vector<std::string> got;
  for (const auto& s : srv.Requests()) got.push_back(s.Target);
  // Comparing whole lists also catches a request that is missing, repeated or out of order.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace zelvo::api
