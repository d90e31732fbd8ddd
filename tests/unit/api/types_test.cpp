/*
 * Checks how JSON from the service becomes typed records and how request records become JSON text.
 * Decoding tests mostly go through decode(), which parses the text and then fills a record, so a
 * failure of either step arrives as one Status. They fix which input is tolerated, which numbers
 * are clamped and which values are refused, with the exact error text. The encoding test compares
 * whole bodies, so key order and escaping count too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "api/types_json.h"

namespace zelvo::api {
namespace {

// Dereferences the parse result unchecked, so it is only for literals known to be valid time
// stamps.
Time at(const char* text) { return *Time::Parse(text); }

// On a parse error *out is not touched, because FromJSON is never reached.
template <typename T>
Status decode(std::string_view text, T* out) {
  auto j = ParseJSONValue(text);
  if (!j) return j.error();
  return FromJSON(*j, out);
}

TEST(DecodeTest, ThreadsAnswerIsReadLeniently) {
  // The input mixes odd key spellings, unknown keys, nulls and an empty item. Keys match whatever
  // their case, and a null or missing field reads as its zero value.
  ThreadsResponse r;
  ASSERT_TRUE(decode(R"({
      "HASCLAIMEDKEY": true, "unknown": {"x": [1, 2]},
      "threads": [
        {"senderHash": "ab12", "lastMessageAt": "2026-01-02T03:04:05.5+01:00",
         "unreadCount": 2, "messageCount": 9, "isMuted": true, "extra": null},
        {"sEnDeRhAsH": "cd34", "lastMessageAt": null, "unreadCount": null},
        {}
      ]})",
                     &r)
                  .ok());
  EXPECT_TRUE(r.HasClaimedKey);
  // An ASSERT, so that a wrong size ends the test before the indexing below.
  ASSERT_EQ(r.Threads.size(), 3u);
  EXPECT_EQ(r.Threads[0].SenderHash, "ab12");
  // 03:04:05.5 at offset +01:00 is 02:04:05.5 in UTC; times compare as instants and the fraction
  // is kept.
  EXPECT_EQ(r.Threads[0].LastMessageAt, at("2026-01-02T02:04:05.5Z"));
  EXPECT_EQ(r.Threads[0].UnreadCount, 2);
  EXPECT_EQ(r.Threads[0].MessageCount, 9);
  EXPECT_TRUE(r.Threads[0].IsMuted);
  EXPECT_EQ(r.Threads[1].SenderHash, "cd34");
  EXPECT_TRUE(r.Threads[1].LastMessageAt.IsZero());
  EXPECT_EQ(r.Threads[1].UnreadCount, 0);
  EXPECT_TRUE(r.Threads[2].SenderHash.empty());
  EXPECT_FALSE(r.Threads[2].IsMuted);
}

TEST(DecodeTest, OptionalFieldsAreNoneWhenNullOrAbsent) {
  struct Case {
    const char* name;
    const char* json;
    bool has_read_at;
  };
  const Case cases[] = {
      {"null", R"({"id": "m1", "readAt": null})", false},
      {"absent", R"({"id": "m1"})", false},
      {"set", R"({"id": "m1", "readAt": "2026-03-01T10:00:00Z"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MessageDetailResponse r;
    // Each case is only the inner object; it is wrapped as {"message": ...} here. Json::parse is
    // used directly, so this test covers FromJSON alone and not ParseJSONValue.
    ASSERT_TRUE(FromJSON(Json::parse(std::string(R"({"message": )") + c.json + "}"), &r).ok());
    EXPECT_EQ(r.Message.ID, "m1");
    EXPECT_EQ(r.Message.ReadAt.has_value(), c.has_read_at);
    if (c.has_read_at) {
      EXPECT_EQ(*r.Message.ReadAt, at("2026-03-01T10:00:00Z"));
    }
  }
}

TEST(DecodeTest, AccountKey) {
  AccountPgpKeyResponse none;
  ASSERT_TRUE(decode(R"({"key": null})", &none).ok());
  EXPECT_FALSE(none.Key.has_value());
  // A missing key has to give the same result as the explicit null above.
  ASSERT_TRUE(decode("{}", &none).ok());
  EXPECT_FALSE(none.Key.has_value());

  AccountPgpKeyResponse r;
  ASSERT_TRUE(decode(R"({"key": {"id": "k1", "fingerprint": "ABCD", "status": "pending",
      "verifyChallengeCiphertext": "-----BEGIN PGP MESSAGE-----",
      "verifyExpiresAt": "2026-05-01T00:00:00Z", "hasUserIdsWarning": true,
      "updatedAt": "2026-04-30T23:00:00Z"}})",
                     &r)
                  .ok());
  ASSERT_TRUE(r.Key.has_value());
  EXPECT_EQ(r.Key->ID, "k1");
  EXPECT_EQ(r.Key->Fingerprint, "ABCD");
  EXPECT_EQ(r.Key->Status, "pending");
  EXPECT_EQ(r.Key->VerifyChallengeCiphertext, "-----BEGIN PGP MESSAGE-----");
  EXPECT_EQ(r.Key->VerifyExpiresAt, at("2026-05-01T00:00:00Z"));
  EXPECT_TRUE(r.Key->HasUserIdsWarn);
  EXPECT_EQ(r.Key->UpdatedAt, at("2026-04-30T23:00:00Z"));

  // A key object that is present but holds only nulls still counts as a key; just its optional
  // fields are empty.
  AccountPgpKeyResponse pending;
  ASSERT_TRUE(
      decode(R"({"key": {"verifyChallengeCiphertext": null, "verifyExpiresAt": null}})", &pending)
          .ok());
  ASSERT_TRUE(pending.Key.has_value());
  EXPECT_FALSE(pending.Key->VerifyChallengeCiphertext.has_value());
  EXPECT_FALSE(pending.Key->VerifyExpiresAt.has_value());
}

TEST(DecodeTest, NumbersFromTheServiceAreBounded) {
  struct Case {
    const char* name;
    std::string json;
    int64_t expires_in;
    int64_t interval;
  };
  // 100 years of 365 days, 3153600000 seconds. That exceeds a 32-bit int, so the first factor is
  // made int64_t to have the whole product computed in 64 bits.
  constexpr int64_t kCentury = int64_t{100} * 365 * 24 * 3600;
  // Values are clamped, not refused: expires_in to 0..kCentury and interval to 0..300. The largest
  // int64 thus becomes 3153600000 and 300, while -1 and -5 both become 0. The last row sits
  // exactly on the upper limits and must pass unchanged.
  const Case cases[] = {
      {"ordinary", R"({"expires_in": 900, "interval": 5})", 900, 5},
      {"largest integer", R"({"expires_in": 9223372036854775807, "interval": 9223372036854775807})",
       kCentury, 300},
      {"negative", R"({"expires_in": -1, "interval": -5})", 0, 0},
      {"just inside", R"({"expires_in": 3153600000, "interval": 300})", kCentury, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TokenResponse r;
    ASSERT_TRUE(decode(c.json, &r).ok());
    EXPECT_EQ(r.ExpiresIn, c.expires_in);
    EXPECT_EQ(r.Interval, c.interval);
  }
  // A device code lives a day at most; 10^10 seconds must not overflow into
  // an expiry in the past.
  DeviceCodeResponse code;
  // Counted in nanoseconds, 10^10 seconds would be 10^19, above the int64 maximum of about 9.22 *
  // 10^18. The limit here is 86400, much lower than the one for a token's expires_in.
  ASSERT_TRUE(decode(R"({"expires_in": 10000000000, "interval": 10000000000000000})", &code).ok());
  EXPECT_EQ(code.ExpiresIn, 86400);
  EXPECT_EQ(code.Interval, 300);
}

TEST(DecodeTest, IgnoredKeysMayHoldAnything) {
  // Inside a thread item the value sits below an object, an array and another object, so its 60
  // arrays reach a depth of 63.
  const std::string deep_but_allowed = std::string(60, '[') + std::string(60, ']');
  // Numbers beyond a double's range, lone or reversed surrogates, a 500-digit integer and deep
  // nesting: none may spoil the answer while its key is unknown. Each is placed both at the top
  // level and inside a thread, and the known fields after it must still be read.
  for (const std::string& junk :
       {std::string("1e400"), std::string("-1e99999"), std::string(R"("\ud800")"),
        std::string(R"("\udfff\ud800")"), std::string(500, '9'), deep_but_allowed}) {
    // Shortened so that the 500 digits do not flood a failure message.
    SCOPED_TRACE(junk.substr(0, 20));
    ThreadsResponse r;
    auto st = decode(R"({"junk":)" + junk + R"(,"hasClaimedKey":true,"threads":[{"x":)" + junk +
                         R"(,"unreadCount":2}]})",
                     &r);
    ASSERT_TRUE(st.ok()) << st.error().Message();
    EXPECT_TRUE(r.HasClaimedKey);
    ASSERT_EQ(r.Threads.size(), 1u);
    EXPECT_EQ(r.Threads[0].UnreadCount, 2);
  }
}

TEST(DecodeTest, WrongValuesFailWithTheirPlace) {
  struct Case {
    const char* name;
    const char* json;
    const char* error;
  };
  // Errors start with the quoted path to the value, except at the root, which has none. Numbers
  // are shown as parsed, not as written: 1e3 prints as 1000.0 and 1e400 as the largest double.
  // 9223372036854775808 is 2^63, which is still held as an integer and so is "in range" at fault,
  // while the value below the int64 minimum has become a floating-point number. Even 2.0 is
  // refused, since its form and not its value decides.
  const Case cases[] = {
      {"fraction", R"({"threads": [{"unreadCount": 1.5}]})",
       R"("threads[0].unreadCount": expected an integer, got the number 1.5)"},
      {"whole float", R"({"threads": [{}, {"messageCount": 2.0}]})",
       R"("threads[1].messageCount": expected an integer, got the number 2.0)"},
      {"exponent", R"({"threads": [{"messageCount": 1e3}]})",
       R"("threads[0].messageCount": expected an integer, got the number 1000.0)"},
      {"above int64", R"({"threads": [{"unreadCount": 9223372036854775808}]})",
       R"("threads[0].unreadCount": expected an integer in range, got the number 9223372036854775808)"},
      {"below int64", R"({"threads": [{"unreadCount": -9223372036854775809}]})",
       R"("threads[0].unreadCount": expected an integer, got the number -9.223372036854776e+18)"},
      {"integer as text", R"({"threads": [{"unreadCount": "3"}]})",
       R"("threads[0].unreadCount": expected an integer, got a string)"},
      {"text as number", R"({"threads": [{"senderHash": 7}]})",
       R"("threads[0].senderHash": expected a string, got the number 7)"},
      {"flag as text", R"({"hasClaimedKey": "yes"})",
       R"("hasClaimedKey": expected a boolean, got a string)"},
      {"list as object", R"({"threads": {}})", R"("threads": expected an array, got an object)"},
      {"item not an object", R"({"threads": [[]]})",
       R"("threads[0]": expected an object, got an array)"},
      {"time stamp form", R"({"threads": [{"lastMessageAt": "2026-01-02 03:04:05"}]})",
       R"("threads[0].lastMessageAt": parsing time "2026-01-02 03:04:05" as RFC 3339: invalid format)"},
      {"time stamp kind", R"({"threads": [{"lastMessageAt": 1700000000}]})",
       R"("threads[0].lastMessageAt": expected an RFC 3339 time stamp, got the number 1700000000)"},
      {"answer not an object", R"([])", "expected an object, got an array"},
      {"huge number where an integer belongs", R"({"threads": [{"unreadCount": 1e400}]})",
       R"("threads[0].unreadCount": expected an integer, got the number 1.7976931348623157e+308)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadsResponse r;
    auto st = decode(c.json, &r);
    ASSERT_FALSE(st.ok());
    // The full text is compared, so any rewording of a decoding error has to be matched in the
    // table.
    EXPECT_EQ(st.error().Message(), c.error);
  }
}

TEST(DecodeTest, NestedRecordErrorsNameTheirPath) {
  AccountPgpKeyResponse r;
  // An object inside an object adds its key with a dot, and the time parser's own message follows
  // the path.
  auto st = decode(R"({"key": {"verifyExpiresAt": "soon"}})", &r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().Message(),
            R"("key.verifyExpiresAt": parsing time "soon" as RFC 3339: invalid format)");
}

TEST(EncodeTest, RequestBodiesAreCompactInOrderAndEscaped) {
  struct Case {
    const char* name;
    Json body;
    const char* want;
  };
  const Case cases[] = {
      {"send", ToJSON(SendMessageRequest{"FPR", "a<b>&c\n"}),
       R"({"recipientFingerprint":"FPR","ciphertext":"a\u003cb\u003e\u0026c\n"})"},
      {"mute", ToJSON(MuteRequest{"h\xff", true}),
       "{\"senderHash\":\"h\xef\xbf\xbd\",\"muted\":true}"},
      {"put key", ToJSON(PutPgpKeyRequest{"KEY"}), R"({"publicKeyArmored":"KEY"})"},
      {"verify", ToJSON(VerifyPgpKeyRequest{"1234"}), R"({"code":"1234"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeJSON(c.body), c.want);
  }
}

}  // namespace
}  // namespace zelvo::api
