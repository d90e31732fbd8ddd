// The fault switches and the error bodies of the HTTP layer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace zelvo::standin::testing {
namespace {

class FaultSwitches : public ::testing::Test {
 protected:
  // Logs in before any rule exists, so a rule that covers every path cannot get in the way of the
  // login. Each test has its own service, and no rule reaches the next one.
  void SetUp() override { t_ = s_.Login(); }
  Resp AddFault(const Json& rule) { return s_.Call("POST", "/_standin/faults", rule); }
  // The probe used throughout: with a valid token it answers 200, so any other result comes from a
  // rule.
  Resp Threads() { return s_.Call("GET", "/api/messages", std::nullopt, t_.access); }

  Standin s_;
  Tokens t_;
};

TEST_F(FaultSwitches, StatusRulesAnswerInTheirPlaceThenExpire) {
  struct Case {
    const char* name;
    Json rule;
    int status;
    // Compared byte for byte, so spacing, member order and the absence of extra members count as
    // well.
    std::string raw;
  };
  // An "error" member is wrapped in a JSON object, and without one a default text is used. A
  // "body" member is sent as it stands, and an empty one means an empty answer, not the default
  // text.
  const Case cases[] = {
      {"error body", Json{{"path", "/api/messages"}, {"status", 503}, {"error", "maintenance"}},
       503, R"({"error":"maintenance"})"},
      {"default text and interval",
       Json{{"path", "/api/messages"}, {"status", 429}, {"interval", 9}}, 429,
       R"({"error":"injected fault","interval":9})"},
      {"empty body", Json{{"path", "/api/messages"}, {"status", 502}, {"body", ""}}, 502, ""},
      {"plain text body", Json{{"path", "/api/*"}, {"status", 500}, {"body", " oops \n"}}, 500,
       " oops \n"},
      {"refused token", Json{{"path", "/api/messages"}, {"status", 401}}, 401,
       R"({"error":"injected fault"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json rule = c.rule;
    // Two uses per rule: the first two requests get the fault, and the third gets the normal 200.
    // As the rule is then used up, the next case starts without it.
    rule["count"] = 2;
    ASSERT_EQ(AddFault(rule).status, 200);
    for (int i = 0; i < 2; ++i) {
      Resp r = Threads();
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.raw, c.raw);
    }
    EXPECT_EQ(Threads().status, 200);
  }
}

TEST_F(FaultSwitches, RulesMatchByPathAndMethod) {
  ASSERT_EQ(AddFault(Json{{"path", "/api/messages/*"}, {"status", 500}}).status, 200);
  // This rule names the method get, so the POST to the same path further down must go through.
  ASSERT_EQ(AddFault(Json{{"path", "/api/device/code"}, {"method", "get"}, {"status", 500}}).status,
            200);
  EXPECT_EQ(Threads().status, 200);  // the prefix needs the slash
  // No such thread is seeded by this test; the 500 shows that the rule answers in place of the
  // route.
  EXPECT_EQ(s_.Call("GET", "/api/messages/threads/" + std::string(64, 'a'), std::nullopt, t_.access)
                .status,
            500);
  EXPECT_EQ(s_.Call("POST", "/api/device/code", Json::object()).status, 200);
  // The administration interface never fails.
  ASSERT_EQ(AddFault(Json{{"path", "*"}, {"status", 500}}).status, 200);
  // The rules were added without a count, so they stay listed however often they apply. The first
  // has already been used once and is still among the three.
  EXPECT_EQ(s_.Call("GET", "/_standin/faults").body["faults"].size(), 3u);
  // Were the rule for "*" to cover this route too, the rules could no longer be removed.
  EXPECT_EQ(s_.Call("DELETE", "/_standin/faults").status, 200);
  EXPECT_EQ(s_.Call("GET", "/_standin/faults").body["faults"].size(), 0u);
  EXPECT_EQ(Threads().status, 200);
}

TEST_F(FaultSwitches, LatencyDelaysTheAnswer) {
  ASSERT_EQ(AddFault(Json{{"path", "/api/messages"}, {"latencyMs", 300}, {"count", 1}}).status,
            200);
  // Measures real time with a steady clock, since the delay is a real wait that the fixture's own
  // clock does not show. Only the lower bound is checked, because a busy machine may take longer.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Threads().status, 200);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // A rule that only delays is used up by its count like one that answers.
  EXPECT_EQ(s_.Call("GET", "/_standin/faults").body["faults"].size(), 0u);
}

TEST_F(FaultSwitches, DroppedConnectionGetsNoAnswer) {
  ASSERT_EQ(AddFault(Json{{"path", "/api/messages"}, {"drop", true}, {"count", 1}}).status, 200);
  Resp r = Threads();
  // Call returns an untouched Resp when no HTTP answer arrives, and its status is -1. That sets a
  // dropped connection apart from every real status.
  EXPECT_EQ(r.status, -1) << r.raw;
  EXPECT_EQ(Threads().status, 200);
}

TEST_F(FaultSwitches, OversizeBodyIsValidJsonBeyondTheClientLimit) {
  ASSERT_EQ(AddFault(Json{{"path", "/api/messages"}, {"oversize", true}, {"count", 1}}).status,
            200);
  Resp r = Threads();
  EXPECT_EQ(r.status, 200);
  // More than 2 MiB, that is 2097152 bytes.
  EXPECT_GT(r.raw.size(), 2u * 1024 * 1024);
  // Only the length is wrong: a client without the limit would read it fine.
  EXPECT_TRUE(r.body.contains("threads"));
  EXPECT_TRUE(r.body.contains("hasClaimedKey"));
}

TEST_F(FaultSwitches, TheImpostorServesItsOwnKeyOnKeyAnswers) {
  std::string fp;
  // Kept in a named variable, because looping directly over a member of a temporary would leave
  // the loop reading a destroyed object. The list is taken from the service in the same process,
  // without HTTP.
  const Reply senders = s_.service().AdminSenders();
  for (const auto& s : senders.body["senders"]) {
    if (s["slug"] == "echo") fp = s["fingerprint"].get<std::string>();
  }
  const Json impostor = s_.Call("GET", "/_standin/impostor").body;
  const std::string imp = impostor["fingerprint"].get<std::string>();
  ASSERT_EQ(imp.size(), 40u);
  // The two modes can only be told apart if the fingerprints differ, so the test stops here
  // otherwise.
  ASSERT_NE(imp, fp);
  struct Case {
    const char* mode;
    std::string field;  // the fingerprint the answer names
  };
  // In both modes the key is the impostor's. With "asked" the answer names the requested
  // fingerprint, so only a fingerprint computed from the key itself reveals the swap. With "own"
  // the named fingerprint already differs from the requested one.
  for (const Case& c : {Case{"asked", fp}, Case{"own", imp}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(
        AddFault(Json{{"path", "/api/pgp/keys/*"}, {"impostor", c.mode}, {"count", 1}}).status,
        200);
    Resp r = s_.Call("GET", "/api/pgp/keys/" + fp, std::nullopt, t_.access);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body["fingerprint"], c.field);
    EXPECT_EQ(r.body["publicKeyArmored"], impostor["publicKeyArmored"]);
    // Answers that hold no key are left alone.
    EXPECT_EQ(Threads().status, 200);
  }
  // Both rules had a count of 1 and are used up, so the sender's real key is served again.
  EXPECT_NE(s_.Call("GET", "/api/pgp/keys/" + fp, std::nullopt, t_.access).body["publicKeyArmored"],
            impostor["publicKeyArmored"]);
}

TEST_F(FaultSwitches, BadRulesAreRefused) {
  // Each rule has one thing wrong with it. A rule needs exactly one kind of answer or at least
  // some effect, unknown members are refused so that a misspelt one does not go unnoticed, and
  // numbers given as text are not converted.
  const std::pair<const char*, Json> cases[] = {
      {"unknown key", Json{{"path", "/x"}, {"status", 500}, {"colour", "red"}}},
      {"status out of range", Json{{"path", "/x"}, {"status", 99}}},
      {"two effects", Json{{"path", "/x"}, {"status", 500}, {"drop", true}}},
      {"impostor and status", Json{{"path", "/x"}, {"status", 500}, {"impostor", "own"}}},
      {"impostor of no kind", Json{{"path", "/x"}, {"impostor", "someone"}}},
      {"no effect", Json{{"path", "/x"}}},
      {"latency as text", Json{{"path", "/x"}, {"latencyMs", "300"}}},
      {"not an object", Json::array({1})},
  };
  for (const auto& [name, rule] : cases) {
    SCOPED_TRACE(name);
    Resp r = AddFault(rule);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_FALSE(r.body.value("error", "").empty());
  }
  // A refused rule must not be stored in part.
  EXPECT_EQ(s_.Call("GET", "/_standin/faults").body["faults"].size(), 0u);
}

TEST(FaultFlag, FlagFormReadsLikeTheJsonForm) {
  // Spaces around an entry are dropped, so " status=503 " still gives the number 503, while the
  // spaces inside "down for now" are kept.
  auto r = ParseFaultFlag("path=/api/messages, status=503 ,count=1,error=down for now");
  ASSERT_TRUE(r) << r.error().Message();
  // The extra parentheses around the Json value keep the macro from splitting it at its commas.
  EXPECT_EQ(
      r->ToJson(),
      (Json{{"path", "/api/messages"}, {"status", 503}, {"error", "down for now"}, {"count", 1}}));
  // A bare "drop" without a value means true.
  r = ParseFaultFlag("path=/api/*,drop");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->drop);
  EXPECT_FALSE(ParseFaultFlag("path=/api/*,status=abc").ok());
}

TEST(HttpErrors, EveryFailureCarriesTheErrorBody) {
  Standin s;
  // No token is sent, yet the answer is 404 and not 401: an unknown path is reported as such.
  Resp r = s.Call("GET", "/api/nothing-here");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.raw, R"({"error":"not found"})");
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");

  // The free function sends raw text when no Json is given. Here that is 2 << 20 = 2097152 spaces,
  // so the size has to be refused before the content is of any interest.
  r = testing::Call(s.url(), "POST", "/api/device/code", std::nullopt, "",
                    std::string(2 << 20, ' '));
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body.value("error", ""), "request body too large");

  // The path exists for other methods, but a wrong method is answered with 404 like an unknown
  // path.
  r = s.Call("DELETE", "/api/messages");
  EXPECT_EQ(r.status, 404);
  EXPECT_FALSE(r.body.value("error", "").empty());
}

TEST(HttpErrors, HostileBodiesAreRefusedAndTheServiceGoesOn) {
  Standin s;
  struct Case {
    const char* name;
    const char* path;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"nested 100000 deep", "/api/device/code", std::string(100000, '['),
       "invalid_request: body must be a JSON object"},
      {"nested inside an object", "/api/device/code",
       "{\"device_name\":" + std::string(100000, '{'),
       "invalid_request: body must be a JSON object"},
      {"a flag of the wrong type", "/_standin/device/approve", R"({"user_code":"X","deny":"yes"})",
       "invalid_request: a member of the body has the wrong type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resp r = testing::Call(s.url(), "POST", c.path, std::nullopt, "", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.value("error", ""), c.error);
  }
  // Numbers beyond a double and lone surrogates in ignored places are fine.
  Resp code = testing::Call(s.url(), "POST", "/api/device/code", std::nullopt, "",
                            R"({"n":1e400,"s":"\ud800"})");
  EXPECT_EQ(code.status, 200) << code.raw;
}

TEST(StateFile, AnUnreadableStateIsAnErrorNamingTheFileAndKey) {
  testutil::TempDir dir("zs-state");
  const std::string path = dir.File("state.json");
  struct Case {
    const char* name;
    std::string content;
    std::string key;
    std::string error;  // after "state file <path>: "
  };
  // The key is empty when the document as a whole is at fault; otherwise it is the path to the bad
  // member, and the message quotes it. Indexes start at 0: in ["s",true] the first entry is text,
  // so the error names muted[1].
  const Case cases[] = {
      {"nested 100000 deep", std::string(100000, '['), "",
       "invalid JSON: nested deeper than 64 levels"},
      {"not an object", "[1]", "", "expected an object, got a list"},
      {"a member of the wrong type", R"({"version":"one"})", "version",
       R"("version": expected an integer, got text)"},
      {"another version", R"({"version":2})", "version", R"("version": unsupported version 2)"},
      {"a list of the wrong kind", R"({"version":1,"senders":[5]})", "senders[0]",
       R"("senders[0]": expected an object, got a number)"},
      {"deep in an account",
       R"({"version":1,"accounts":[{"name":"a","key":{"updatedAt":"soon"}}]})",
       "accounts[0].key.updatedAt", R"("accounts[0].key.updatedAt": expected an RFC 3339 time)"},
      {"a muted sender that is not text", R"({"version":1,"accounts":[{"muted":["s",true]}]})",
       "accounts[0].muted[1]", R"("accounts[0].muted[1]": expected text, got a boolean)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(path) << c.content; }
    // The stream above is closed by now, so Start() finds the complete content. Each case
    // overwrites the same file and builds a new Service without an HTTP server.
    ServiceConfig cfg;
    cfg.state_file = path;
    Service service(cfg);
    auto st = service.Start();
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message(), "state file " + path + ": " + c.error);
    // The typed error gives the file and the key as separate values, so a caller need not take the
    // message apart to find them.
    const auto* where = As<StateFileError>(st.error());
    ASSERT_NE(where, nullptr);
    EXPECT_EQ(where->file, path);
    EXPECT_EQ(where->key, c.key);
  }
}

}  // namespace
}  // namespace zelvo::standin::testing
