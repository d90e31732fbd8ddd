// The request core against real HTTP servers on loopback: headers, answers,
// error texts, the body limit, transport failures, deadlines and cancellation.
#include "api/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stop_token>
#include <thread>

#include "api/http.h"
#include "fixtures.h"
#include "util/text.h"

namespace zelvo::api {
namespace {

using namespace std::chrono_literals;
using testing::FakeTokens;
using testing::TestServer;

// Each call starts a new ten-second deadline, so a request that hangs ends as a failed assertion
// instead of blocking the test program.
Context ctx() { return Context::Background().WithTimeout(10s); }

// The headers the client chose to send; the server-side transport ones are set aside.
std::map<std::string, std::string> chosen(std::map<std::string, std::string> h) {
  // Host holds the server's port, which differs from run to run, and Content-Length follows from
  // the body, so neither can stand in a fixed expectation.
  h.erase("Host");
  h.erase("Content-Length");
  return h;
}

TEST(ClientTest, SendsOnlyItsOwnHeaders) {
  TestServer srv;
  srv.Routes().Get("/api/messages", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  // One pattern answers both POST calls below. An empty object is enough, because the test looks
  // at the requests and needs the calls only to succeed.
  srv.Routes().Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  srv.Start();
  FakeTokens tokens("acc-1", "ref-1");
  Client client(srv.URL(), &tokens);

  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  ASSERT_TRUE(client.SendMessage(ctx(), "FPR", "CT").ok());
  ASSERT_TRUE(client.StartDeviceCode(ctx(), "zelvo-host-tui").ok());
  // Without a token source the client has no token to send, so its request must lack the
  // Authorization header.
  Client anonymous(srv.URL());
  ASSERT_TRUE(anonymous.ListThreads(ctx()).ok());

  // The calls ran one after another, so the index of a request is the order of the calls above.
  const auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 4u);
  using H = std::map<std::string, std::string>;
  // Every request takes a compressed answer.
  EXPECT_EQ(chosen(seen[0].Headers), (H{{"Accept", "application/json"},
                                        {"Accept-Encoding", "gzip"},
                                        {"Authorization", "Bearer acc-1"}}));
  // Content-Type appears only on the requests that carry a body, here the two POSTs.
  EXPECT_EQ(chosen(seen[1].Headers), (H{{"Accept", "application/json"},
                                        {"Accept-Encoding", "gzip"},
                                        {"Authorization", "Bearer acc-1"},
                                        {"Content-Type", "application/json"}}));
  // Device login never carries a token.
  EXPECT_EQ(chosen(seen[2].Headers), (H{{"Accept", "application/json"},
                                        {"Accept-Encoding", "gzip"},
                                        {"Content-Type", "application/json"}}));
  EXPECT_EQ(chosen(seen[3].Headers),
            (H{{"Accept", "application/json"}, {"Accept-Encoding", "gzip"}}));
}

TEST(ClientTest, FailureAnswersBecomeAPIErrors) {
  // The expected message is checked twice, as the text of the error and as the field of the
  // APIError inside it; the interval must be 0 where the answer gives no usable one.
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string message;
    int64_t interval;
  };
  const std::string html = "<!DOCTYPE html>\n<html><body><h1>502 Bad Gateway</h1></body></html>\n";
  // The message comes from a non-empty "error" string, else from the trimmed body, else from the
  // status line. The interval is read independently of it: 5 survives where the error text is
  // absent, while fractions, negative values and 1e400 give 0, and 10000000000000000 is held to
  // 300.
  const Case cases[] = {
      {"service error", 404, R"({"error":"thread not found"})", "thread not found", 0},
      {"error and interval", 429, R"({"error":"slow down","interval":7})", "slow down", 7},
      {"keys in any case", 409, R"({"Error":"taken","INTERVAL":3})", "taken", 3},
      {"interval alone", 400, R"({"interval":5})", R"({"interval":5})", 5},
      {"empty error text", 403, R"({"error":""})", R"({"error":""})", 0},
      {"error not a text", 400, R"({"error":5,"interval":2})", R"({"error":5,"interval":2})", 2},
      {"fractional interval", 400, R"({"error":"x","interval":2.5})", "x", 0},
      {"plain text", 500, "  database is down \r\n", "database is down", 0},
      {"html page", 502, html, std::string(TrimSpace(html)), 0},
      {"empty body", 503, "", "503 Service Unavailable", 0},
      {"white space body", 404, " \n\t ", "404 Not Found", 0},
      {"redirect is not followed", 302, "", "302 Found", 0},
      {"unauthenticated 401", 401, R"({"error":"bad device code"})", "bad device code", 0},
      {"huge numbers beside the message", 400,
       R"({"error":"busy","n":1e400,"s":"\ud800","interval":1e400})", "busy", 0},
      {"interval far too long", 429, R"({"error":"slow","interval":10000000000000000})", "slow",
       300},
      {"negative interval", 429, R"({"error":"slow","interval":-3})", "slow", 0},
      {"unicode white space body", 502, "\u00A0\u2003\u3000\r\n\u2028", "502 Bad Gateway", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    srv.Routes().Post("/api/device/code", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // No route exists for this target, so a client that followed it would not report the 302 and
      // its status line.
      if (c.status == 302) res.set_header("Location", "/api/elsewhere");
      if (!c.body.empty()) res.set_content(c.body, "application/json");
    });
    srv.Start();
    FakeTokens tokens("acc", "ref");
    Client client(srv.URL(), &tokens);

    // Starting a device login is not an authenticated call. Even the 401 case must therefore leave
    // AuthFailed unset and the stored tokens in place, although the client has a token source.
    auto r = client.StartDeviceCode(ctx(), "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), c.message);
    const APIError* e = As<APIError>(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Status, c.status);
    EXPECT_EQ(e->Message, c.message);
    EXPECT_EQ(e->Interval, c.interval);
    EXPECT_FALSE(e->AuthFailed);
    EXPECT_EQ(tokens.Clears(), 0);
    // A single hit shows that no failure status, 429 and 503 included, makes the client try again.
    EXPECT_EQ(srv.Count("/api/device/code"), 1);
  }
}

TEST(ClientTest, APIErrorText) {
  EXPECT_EQ(APIError{}.Error(), "api error");
  // The text comes from the message alone: a status of 500 without a message reads the same as an
  // empty APIError.
  EXPECT_EQ(MakeError(APIError{500, "", 0, false}).Message(), "api error");
  // Wrapping puts its text in front but keeps the APIError reachable, so IsAuthFailed still finds
  // the flag underneath.
  const Error wrapped = Wrap("check account key", MakeError(APIError{401, "gone", 0, true}));
  EXPECT_EQ(wrapped.Message(), "check account key: gone");
  EXPECT_TRUE(IsAuthFailed(wrapped));
  // The flag decides, not the status: the same 401 without it is no authentication failure.
  EXPECT_FALSE(IsAuthFailed(MakeError(APIError{401, "gone", 0, false})));
  EXPECT_FALSE(IsAuthFailed(Error("plain")));
  EXPECT_FALSE(IsAuthFailed(Ok()));
}

TEST(ClientTest, SuccessBodies) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;  // empty: success
    bool claimed = false;
  };
  // A valid answer padded with spaces to exactly the body limit.
  std::string at_limit = R"({"hasClaimedKey":true})";
  // The object takes 22 bytes, so 2097130 spaces fill it up to 2097152, the last size that is read
  // whole.
  at_limit.append(2 * 1024 * 1024 - at_limit.size(), ' ');
  std::string over_limit = R"({"hasClaimedKey":true,"pad":")";
  // The filler alone is as long as the limit, so the closing quote and brace fall beyond it. The
  // cut leaves an unfinished string, which is why the expected error is an unexpected end of
  // input.
  over_limit.append(2 * 1024 * 1024, 'x');
  over_limit += "\"}";
  // An empty body and null count as success with default values, but white space alone does not.
  // Byte positions in the errors count from 1, so the x in "{}x" is at byte 3. Odd values under
  // keys the client ignores must not spoil the rest of the answer.
  const Case cases[] = {
      {"empty 200", 200, "", ""},
      {"empty 204", 204, "", ""},
      {"json null", 200, "null", ""},
      {"exactly the limit", 200, at_limit, "", true},
      {"over the limit", 200, over_limit, "decode response: invalid JSON: unexpected end of input"},
      {"html", 200, "<html>oops</html>", "decode response: invalid JSON: unexpected '<' at byte 1"},
      {"trailing garbage", 200, "{}x", "decode response: invalid JSON: unexpected 'x' at byte 3"},
      {"white space only", 200, "  ", "decode response: invalid JSON: unexpected end of input"},
      {"wrong kind", 201, R"({"hasClaimedKey":1})",
       R"(decode response: "hasClaimedKey": expected a boolean, got the number 1)"},
      {"not an object", 200, R"("hello")", "decode response: expected an object, got a string"},
      {"huge number under an ignored key", 200, R"({"hasClaimedKey":true,"x":1e400})", "", true},
      {"lone surrogate under an ignored key", 200, R"({"x":"\udc00","hasClaimedKey":true})", "",
       true},
      {"400 KB of nesting", 200, std::string(400 * 1024, '['),
       "decode response: invalid JSON: nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer srv;
    srv.Routes().Get("/api/messages", [&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      res.set_content(c.body, "application/json");
    });
    srv.Start();
    FakeTokens tokens("acc", "ref");
    Client client(srv.URL(), &tokens);

    auto r = client.ListThreads(ctx());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().Message();
      // The cases expecting true show that the body was really decoded, since a defaulted result
      // would pass the other success cases.
      EXPECT_EQ(r->HasClaimedKey, c.claimed);
      EXPECT_TRUE(r->Threads.empty());
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().Message(), c.error);
      // A success status with an undecodable body is not an answer of the service about a failure,
      // so callers must not find an APIError in it.
      EXPECT_EQ(As<APIError>(r.error()), nullptr);
    }
    EXPECT_EQ(tokens.Clears(), 0);
  }
}

TEST(ClientTest, LargeErrorBodyIsCutAtTheLimit) {
  TestServer srv;
  srv.Routes().Get("/api/messages", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(std::string(3 * 1024 * 1024, 'e'), "text/plain");
  });
  srv.Start();
  Client client(srv.URL());
  auto r = client.ListThreads(ctx());
  ASSERT_FALSE(r.ok());
  // Of the 3 MiB sent, the first 2 MiB become the message. Unlike a success body, a cut error body
  // stays usable, because plain text needs no closing part.
  EXPECT_EQ(r.error().Message(), std::string(2 * 1024 * 1024, 'e'));
}

TEST(ClientTest, InvalidUTF8InAnswersIsReplaced) {
  TestServer srv;
  srv.Routes().Get("/api/messages/m1", [](const httplib::Request&, httplib::Response& res) {
    // The byte 0xff cannot occur in UTF-8. The letter after it must survive, so the replacement
    // covers that one byte only.
    res.set_content("{\"message\":{\"id\":\"m1\",\"ciphertext\":\"a\xffz\"}}", "application/json");
  });
  srv.Routes().Get("/api/messages/m2", [](const httplib::Request&, httplib::Response& res) {
    res.status = 400;
    // 0xc3 opens a two-byte sequence, but a quote follows. Replacing both bytes would swallow the
    // quote and leave the JSON string open, and the message would be lost.
    res.set_content("{\"error\":\"bad \xc3\"}", "application/json");
  });
  srv.Start();
  Client client(srv.URL());
  auto ok = client.GetMessage(ctx(), "m1");
  ASSERT_TRUE(ok.ok()) << ok.error().Message();
  // The three bytes ef bf bd are U+FFFD, the replacement character, in UTF-8.
  EXPECT_EQ(ok->Ciphertext, "a\xef\xbf\xbdz");
  auto bad = client.GetMessage(ctx(), "m2");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "bad \xef\xbf\xbd");
}

TEST(ClientTest, TransportFailures) {
  using Clock = std::chrono::steady_clock;
  testing::SilentServer silent;
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::ClosedPort());

  {
    SCOPED_TRACE("refused connection");
    FakeTokens tokens("acc", "ref");
    Client client(refused, &tokens);
    auto r = client.ListThreads(ctx());
    ASSERT_FALSE(r.ok());
    // Only the beginning is compared, as the port and the rest of libcurl's text vary.
    EXPECT_TRUE(HasPrefix(r.error().Message(), "network: Failed to connect to 127.0.0.1 port "))
        << r.error().Message();
    EXPECT_EQ(As<APIError>(r.error()), nullptr);
    EXPECT_EQ(tokens.Clears(), 0);
  }
  {
    SCOPED_TRACE("silent server, caller's deadline");
    FakeTokens tokens("acc", "ref");
    Client client(silent.URL(), &tokens);
    const auto start = Clock::now();
    auto r = client.ListThreads(Context::Background().WithTimeout(200ms));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "network: context deadline exceeded");
    // The bound lies far above the 200 ms deadline to allow for a slow machine, yet is short
    // enough to show that the deadline ended the wait.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(tokens.Clears(), 0);
  }
  {
    SCOPED_TRACE("silent server, exchange limit");
    ClientOptions opts;
    opts.Timeout = 200ms;
    Client client(silent.URL(), nullptr, opts);
    const auto start = Clock::now();
    // This context has no deadline, so only the client's own Timeout can end the exchange. The
    // text is then libcurl's, with the elapsed time in it, hence the prefix check.
    auto r = client.ListThreads(Context::Background());
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(HasPrefix(r.error().Message(), "network: Operation timed out after "))
        << r.error().Message();
    EXPECT_LT(Clock::now() - start, 2s);
  }
  {
    SCOPED_TRACE("silent server, the program's shortened wait");
    ClientOptions opts;
    opts.MaxWait = 200ms;
    Client client(silent.URL(), nullptr, opts);
    const auto start = Clock::now();
    // The context would allow ten seconds; MaxWait cuts that to 200 ms, and the error reads as if
    // the caller's own deadline had passed.
    auto r = client.ListThreads(ctx());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "network: context deadline exceeded");
    EXPECT_LT(Clock::now() - start, 2s);
  }
  {
    SCOPED_TRACE("silent server, cancelled while waiting");
    Client client(silent.URL());
    std::stop_source stop;
    // The stop has to come from another thread, because this one is blocked inside ListThreads
    // when it is requested.
    std::thread canceller([&stop] {
      std::this_thread::sleep_for(100ms);
      stop.request_stop();
    });
    const auto start = Clock::now();
    auto r = client.ListThreads(ctx().WithStop(stop.get_token()));
    // The join stands before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread that is still joinable would terminate the program.
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "network: context canceled");
    EXPECT_LT(Clock::now() - start, 1s);
  }
}

TEST(ClientTest, TheWaitFromTheEnvironmentIsClamped) {
  struct Case {
    const char* name;
    const char* text;
    int64_t want_ms;
  };
  // Whole numbers are held between 100 and 60000 ms, and 0 means that no limit was given. Numbers
  // too large for 64 bits are clamped by their sign rather than rejected, while "2s" or " 200" is
  // no number at all and gives 0, not a partly parsed value.
  const Case cases[] = {
      {"unset", nullptr, 0},
      {"empty", "", 0},
      {"a number", "2500", 2500},
      {"too short", "5", 100},
      {"zero", "0", 100},
      {"negative", "-3", 100},
      {"too long", "600000", 60000},
      {"beyond 64 bits", "99999999999999999999999", 60000},
      {"below 64 bits", "-99999999999999999999999", 100},
      {"not a number", "fast", 0},
      {"a unit", "2s", 0},
      {"a fraction", "2.5", 0},
      {"space", " 200", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseMaxWait(c.text).count(), c.want_ms);
  }
}

TEST(ClientTest, AnswersCutOffInTheirHeadersAreTransportFailures) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // In none of these does a blank line end the headers of a final answer. The blank lines after
  // 100 and 103 close interim answers only, so they must not count as the end.
  const Case cases[] = {
      {"status line and close", "HTTP/1.1 200 OK\r\n"},
      {"status line without its end", "HTTP/1.1 200 OK"},
      {"some headers", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"},
      {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Ty"},
      {"after two interim answers",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedServer srv([&c](int, const std::string&, bool) {
      // The second field closes the connection once the bytes are sent, so the client sees an end
      // of stream instead of waiting for its deadline.
      return testing::ScriptedServer::Reply{c.bytes, true};
    });
    FakeTokens tokens("acc", "ref");
    Client client(srv.URL(), &tokens);
    auto r = client.ListThreads(ctx());
    // An empty body with status 200 is a valid answer elsewhere, so a bare status line could
    // easily pass for an inbox without threads.
    ASSERT_FALSE(r.ok()) << "an empty inbox from half an answer";
    EXPECT_TRUE(HasPrefix(r.error().Message(), "network: ")) << r.error().Message();
    EXPECT_EQ(As<APIError>(r.error()), nullptr);
    EXPECT_EQ(tokens.Clears(), 0);
  }
}

TEST(ClientTest, ARequestWithABodyIsNeverSentTwice) {
  // The server answers the first request and keeps the connection; every later
  // request is read whole and its connection closed without an answer, as a
  // server does with a keep-alive connection it just timed out.
  testing::ScriptedServer srv([](int number, const std::string&, bool) {
    // The explicit length lets the client finish this answer while the connection stays open,
    // ready for the next request to reuse.
    if (number == 1) {
      return testing::ScriptedServer::Reply{
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
          false};
    }
    return testing::ScriptedServer::Reply{"", true};
  });
  FakeTokens tokens("acc", "ref");
  Client client(srv.URL(), &tokens);
  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  // HTTP libraries may resend a request when a reused connection closes without an answer. The
  // server may have acted on the POST before closing, so a second copy could apply it twice; the
  // client has to report the failure instead.
  auto r = client.Mute(ctx(), "abc", true);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(HasPrefix(r.error().Message(), "network: ")) << r.error().Message();
  int posts = 0;
  // The recorded requests are raw text, so the method at the start tells the POST from the earlier
  // GET.
  for (const auto& req : srv.Requests()) posts += HasPrefix(req, "POST ") ? 1 : 0;
  EXPECT_EQ(posts, 1);
}

TEST(ClientTest, EveryStatusHasItsReasonPhrase) {
  // 599 stands for a code without a known phrase: the line is then the bare number, with no space
  // after it.
  const std::pair<int, std::string> cases[] = {
      {402, "402 Payment Required"},
      {406, "406 Not Acceptable"},
      {411, "411 Length Required"},
      {412, "412 Precondition Failed"},
      {414, "414 Request URI Too Long"},
      {416, "416 Requested Range Not Satisfiable"},
      {417, "417 Expectation Failed"},
      {421, "421 Misdirected Request"},
      {423, "423 Locked"},
      {425, "425 Too Early"},
      {426, "426 Upgrade Required"},
      {431, "431 Request Header Fields Too Large"},
      {451, "451 Unavailable For Legal Reasons"},
      {505, "505 HTTP Version Not Supported"},
      {507, "507 Insufficient Storage"},
      {511, "511 Network Authentication Required"},
      {599, "599"},
  };
  for (const auto& [code, want] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(StatusLine(code, ""), want);
  }
  // A phrase that is passed in wins over the built-in one, which would be Not Found here.
  EXPECT_EQ(StatusLine(404, "Nope"), "404 Nope");
}

TEST(ClientTest, BodyCutShortKeepsItsOwnText) {
  TestServer srv;
  srv.Routes().Get("/api/messages", [](const httplib::Request&, httplib::Response& res) {
    // The answer promises 100 bytes and delivers 11, which leaves the 89 named in the expected
    // error.
    res.set_content_provider(100, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"threads\":", 11);
      return false;  // drops the connection mid-body
    });
  });
  srv.Start();
  FakeTokens tokens("acc", "ref");
  Client client(srv.URL(), &tokens);
  auto r = client.ListThreads(ctx());
  ASSERT_FALSE(r.ok());
  // The headers had arrived in full, so this text has no "network: " in front, unlike the failures
  // before or within the headers.
  EXPECT_EQ(r.error().Message(), "transfer closed with 89 bytes remaining to read");
  EXPECT_EQ(As<APIError>(r.error()), nullptr);
  EXPECT_EQ(tokens.Clears(), 0);
}

TEST(ClientTest, NothingIsSentWhenItCannotBe) {
  TestServer srv;
  // The route matches any path, so a request that did go out would be answered and recorded, and
  // the last check would fail.
  srv.Routes().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
  });
  srv.Start();

  std::stop_source stop;
  // The stop is requested before the call, so the client has to notice it before it sends
  // anything.
  stop.request_stop();
  Client client(srv.URL());
  auto cancelled = client.ListThreads(ctx().WithStop(stop.get_token()));
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().Message(), "network: context canceled");

  // A token that would smuggle in a header of its own.
  FakeTokens tokens("acc\r\nX-Evil: 1", "ref");
  Client injected(srv.URL(), &tokens);
  auto bad = injected.ListThreads(ctx());
  ASSERT_FALSE(bad.ok());
  // The error names the header but not its value, so the token does not end up in a message.
  EXPECT_EQ(bad.error().Message(), "network: invalid header field value for \"Authorization\"");

  // The bracket of the IPv6 address is never closed. The constructor accepts such a base, and the
  // error comes only with the first request, showing the full URL.
  Client malformed("http://[::1");
  auto url = malformed.ListThreads(ctx());
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().Message(), "invalid URL \"http://[::1/api/messages\": Bad IPv6 address");

  // This URL is well formed and only its scheme is unusable, so the failure is reported as a
  // network error and not as an invalid URL.
  Client ftp("ftp://127.0.0.1:1");
  auto scheme = ftp.ListThreads(ctx());
  ASSERT_FALSE(scheme.ok());
  EXPECT_TRUE(HasPrefix(scheme.error().Message(), "network: ")) << scheme.error().Message();

  // The cancelled and the injected client both point at this server, so an empty list covers the
  // two of them.
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(ClientTest, BaseURLLosesTrailingSlashesAndCanChange) {
  TestServer a;
  TestServer b;
  // The list holds pointers so that the loop sets up a and b themselves, not copies.
  for (TestServer* s : {&a, &b}) {
    s->Routes().Get("/api/messages", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/json");
    });
    s->Start();
  }
  // All three slashes must go, since the request path brings its own leading slash.
  Client client(a.URL() + "///");
  EXPECT_EQ(client.BaseURL(), a.URL());
  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  client.SetBaseURL(b.URL() + "/");
  EXPECT_EQ(client.BaseURL(), b.URL());
  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  // One hit on each server shows that the change affects the next request and that nothing still
  // goes to the old address.
  EXPECT_EQ(a.Count("/api/messages"), 1);
  EXPECT_EQ(b.Count("/api/messages"), 1);
}

TEST(ClientTest, ConnectionsAreReusedAcrossThreads) {
  TestServer srv;
  srv.Routes().Get("/api/messages", [](const httplib::Request&, httplib::Response& res) {
    // The answer has content, so a worker can tell a complete answer of its own from an empty or
    // mixed-up one.
    res.set_content(R"({"threads":[{"senderHash":"ab"}]})", "application/json");
  });
  srv.Start();
  Client client(srv.URL());

  // One after another: the second request rides on the first one's connection.
  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  ASSERT_TRUE(client.ListThreads(ctx()).ok());
  auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 2u);
  // RemotePort is the client's end of the connection; the same port twice means the same TCP
  // connection.
  EXPECT_EQ(seen[0].RemotePort, seen[1].RemotePort);

  constexpr int kThreads = 4;
  constexpr int kEach = 20;
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        auto r = client.ListThreads(ctx());
        // The result is read only after ok() holds. A failed request merely leaves the count
        // short, which the comparison with 80 after the joins brings to light.
        if (r.ok() && r->Threads.size() == 1 && r->Threads[0].SenderHash == "ab") ++good;
      }
    });
  }
  // After the joins no request is in flight, so the count and the server's list are final.
  for (auto& w : workers) w.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  // Far fewer connections than requests.
  std::set<int> ports;
  for (const auto& s : srv.Requests()) ports.insert(s.RemotePort);
  // The 82 requests may use at most 5 connections: one for each of the 4 workers and one spare for
  // the connection opened before them.
  EXPECT_LE(ports.size(), static_cast<size_t>(kThreads + 1));
}

}  // namespace
}  // namespace zelvo::api
