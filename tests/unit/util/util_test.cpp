/*
 * Pins down the small helpers the rest of the program leans on: error chains, results, contexts,
 * text cleaning, times and JSON. Most tests walk a table of named cases, with SCOPED_TRACE naming
 * the row that failed. The expected strings are exact, so a change in wording, escaping or
 * rounding shows up here. The text and JSON tables concentrate on damaged or hostile input, where
 * the helpers must repair or refuse it rather than throw.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stop_token>

#include "util/context.h"
#include "util/error.h"
#include "util/json.h"
#include "util/result.h"
#include "util/text.h"
#include "util/time.h"

namespace zelvo {
namespace {

struct Payload {
  int status;
};

TEST(Error, WrapBuildsChainAndAsFindsPayload) {
  Error inner = Error::WithPayload("unauthorized", Payload{401});
  // Each Wrap puts its text and a colon in front of the message it wraps. The payload sits two
  // levels down, so As has to search the chain, and it matches by type: asking for int gives null.
  Error outer = Wrap("check account key", Wrap("network", inner));
  EXPECT_EQ(outer.Message(), "check account key: network: unauthorized");
  ASSERT_NE(As<Payload>(outer), nullptr);
  EXPECT_EQ(As<Payload>(outer)->status, 401);
  EXPECT_EQ(As<int>(outer), nullptr);
}

TEST(Result, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error("boom");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Message(), "boom");
  Status s = Error("nope");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(Ok().ok());
}

TEST(Context, DeadlineAndCancellation) {
  using namespace std::chrono_literals;
  EXPECT_FALSE(Context::Background().Err().has_value());
  // A negative timeout puts the deadline in the past, so the context is expired from the start and
  // no waiting is needed.
  auto expired = Context::Background().WithTimeout(-1s);
  ASSERT_TRUE(expired.Err().has_value());
  EXPECT_EQ(expired.Err()->Message(), "context deadline exceeded");
  // A later deadline never extends an earlier one.
  EXPECT_TRUE(expired.WithTimeout(1h).Expired());

  std::stop_source a, b;
  // The second WithStop must add to the first, not replace it. Here b alone is stopped, and that
  // is enough to cancel ctx.
  auto ctx = Context::Background().WithStop(a.get_token()).WithStop(b.get_token());
  // SleepFor returns true when the whole time passed and false when the context ended it.
  EXPECT_TRUE(ctx.SleepFor(1ms));
  b.request_stop();
  EXPECT_EQ(ctx.Err()->Message(), "context canceled");
  // With the context already cancelled this returns at once; if it ignored that, the test would
  // hang for an hour.
  EXPECT_FALSE(ctx.SleepFor(1h));
}

TEST(Text, ValidUTF8AndControlStripping) {
  // Each invalid byte becomes its own U+FFFD (EF BF BD), so the three bytes of an encoded
  // surrogate give three marks. StripControl makes the same repair and also drops control
  // characters, including C1 ones such as U+009B (C2 9B). It removes the ESC byte but leaves the
  // rest of the sequence as plain text. Literals are split after a hex escape because a following
  // hex digit such as b would be read as part of it.
  struct Case {
    const char* name;
    std::string in, valid, stripped;
  } cases[] = {
      {"ascii", "plain", "plain", "plain"},
      {"bad bytes",
       "a\xff\xfe"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"escape sequence", "x\x1b[2Jy", "x\x1b[2Jy", "x[2Jy"},
      {"keeps lf and tab", "a\nb\tc\r", "a\nb\tc\r", "a\nb\tc"},
      {"c1 and del",
       "a\xc2\x9b"
       "1m\x7f",
       "a\xc2\x9b"
       "1m\x7f",
       "a1m"},
      {"overlong", "\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"wide", "\xe7\x8c\xab", "\xe7\x8c\xab", "\xe7\x8c\xab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToValidUTF8(c.in), c.valid);
    EXPECT_EQ(StripControl(c.in), c.stripped);
  }
  // The one-line form turns line feeds and tabs into spaces instead of keeping them, so words stay
  // apart.
  EXPECT_EQ(StripControlOneLine("a\nb\tc"), "a b c");
}

// Fields and messages alike: a bidirectional override or isolate would make
// what follows it read as something else.
TEST(Text, BidiOverridesAndIsolatesAreRemoved) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      // "https://good.example/\u202Eelpmaxe.live" would read as another address.
      {"right-to-left override", "https://good.example/\u202Eevil", "https://good.example/evil"},
      {"every embedding and override", "a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "abcdef"},
      {"every isolate", "a\u2066b\u2067c\u2068d\u2069e", "abcde"},
      {"marks that reorder nothing stay", "a\u200Eb\u200Fc", "a\u200Eb\u200Fc"},
      {"neighbours stay", "\u2029\u206A\u2065", "\u2029\u206A\u2065"},
      {"emoji joiner stays", "\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These inputs hold no line feed or tab, so both functions must give the same result.
    EXPECT_EQ(StripControlOneLine(c.in), c.want);
    EXPECT_EQ(StripControl(c.in), c.want);
  }
}

TEST(Text, TrimUnicodeSpace) {
  // U+200B has no width but is not white space in Unicode, so it stays. In the invalid case the
  // ends are cut-off multi-byte sequences; they must not be taken for the start of a Unicode
  // space, and they also shield the ASCII spaces inside them.
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"ascii", " \t\r\nx y\n", "x y"},
      {"only unicode space", "\u00A0\u2003\u3000\u2028\u0085", ""},
      {"around text", "\u3000\u00A0boom\u2009\u202F", "boom"},
      {"not space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"invalid utf-8 stays", "\xE2\x80 x \xE2", "\xE2\x80 x \xE2"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimUnicodeSpace(c.in), c.want);
  }
}

// The count is in code points, not bytes. In the second case three runes take 1 + 2 + 4 = 7 bytes,
// and the cut falls just before the exclamation mark. An n beyond the end returns the whole
// string.
TEST(Text, RunesCountAndCutByCodePoint) {
  struct Case {
    const char* name;
    std::string in;
    size_t count;
    size_t n;
    std::string first;
  };
  const Case cases[] = {
      {"ASCII", "hello", 5, 2, "he"},
      {"two-byte and four-byte runes stay whole", "h\u00e9\U0001F600!", 4, 3, "h\u00e9\U0001F600"},
      {"invalid bytes count one each", "a\xff\xfe", 3, 2, "a\xff"},
      {"n past the end", "ab", 2, 9, "ab"},
      {"empty", "", 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RuneCount(c.in), c.count);
    EXPECT_EQ(FirstRunes(c.in, c.n), c.first);
  }
}

// The unit is chosen after rounding. 1024 * 1024 - 52 bytes is 1023.949 KiB and prints as 1023.9,
// while one byte more is 1023.9502, which would round to 1024.0 and so moves up to 1.0 MiB.
TEST(Text, ByteSizeRoundsToTenthsAndChangesUnitWhereItWouldReadAsTheNext) {
  const struct {
    size_t bytes;
    const char* want;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1229, "1.2 KiB"},
      {1280, "1.3 KiB"},  // half a tenth rounds up
      {1024 * 1024 - 52, "1023.9 KiB"},
      {1024 * 1024 - 51, "1.0 MiB"},  // not "1024.0 KiB"
      {3 * 1024 * 1024 + 300 * 1024, "3.3 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ByteSize(c.bytes), c.want);
  }
}

TEST(Time, FormatAndParse) {
  // A default Time is the first instant of year 1, not the Unix epoch; IsZero refers to that
  // instant.
  EXPECT_EQ(Time().Format(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time().IsZero());
  // Unix() is in UTC whatever the offset: 09:30 at +01:00 is 08:30 UTC, and at -07:30 it is 17:00
  // UTC. Format must return the text it was parsed from, so a Time keeps its offset and prints no
  // trailing zeros in the fraction.
  struct Case {
    std::string text;
    int64_t unix;
    int32_t nanos;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2026-12-14T09:30:00.5+01:00", 1797237000, 500000000},
      {"2026-12-14T09:30:00.123456789-07:30", 1797267600, 123456789},
      {"0001-01-01T00:00:00Z", Time::kZeroUnix, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = Time::Parse(c.text);
    ASSERT_TRUE(t.ok()) << t.error().Message();
    EXPECT_EQ(t->Unix(), c.unix);
    EXPECT_EQ(t->Nanos(), c.nanos);
    EXPECT_EQ(t->Format(), c.text);
  }
  for (const char* bad : {"", "2026-12-14", "2026-12-14T09:30:00", "2026-13-01T00:00:00Z",
                          "2026-12-14T09:30:00.Z", "2026-12-14T09:30:00Zjunk"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Time::Parse(bad).ok());
  }
  // One nanosecond more carries into the seconds, giving 101. Going back 200 seconds gives second
  // -100 with the nanoseconds still counted forward, hence 23:58:20.999999999 on the day before
  // the epoch.
  Time t = Time::FromUnix(100, 999999999);
  EXPECT_EQ(t.Add(std::chrono::nanoseconds(1)).Unix(), 101);
  EXPECT_EQ(t.Add(std::chrono::seconds(-200)).Format(), "1969-12-31T23:58:20.999999999Z");
  EXPECT_EQ(Time::FromUnix(0).Sub(t).count(), -100999999999);
}

TEST(Json, EncodeEscapesAndRepairs) {
  Json v = Json::object();
  v["b"] = "<a&b>";
  v["a"] = "raw\xff";
  EXPECT_EQ(EncodeJSON(v), R"({"b":"\u003ca\u0026b\u003e","a":"raw�"})");
  EXPECT_EQ(EncodeJSON(v, 2), "{\n  \"b\": \"\\u003ca\\u0026b\\u003e\",\n  \"a\": \"raw�\"\n}");
  Json obj = Json::parse(R"({"SenderHash":"x","senderhash":"y"})");
  ASSERT_NE(FindKey(obj, "senderhash"), nullptr);
  // An exact match wins even when a key differing only in case comes earlier. Without an exact
  // match the first key that matches regardless of case is taken, so SENDERHASH finds x.
  EXPECT_EQ(*FindKey(obj, "senderhash"), "y");
  EXPECT_EQ(*FindKey(obj, "SENDERHASH"), "x");
  EXPECT_EQ(FindKey(obj, "other"), nullptr);
}

TEST(Json, HostileTextParsesOrFailsWithoutThrowing) {
  const std::string deep_ok = std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']');
  // The brackets are left unclosed on purpose: the depth limit has to be reported, not the missing
  // end.
  const std::string too_deep = std::string(kMaxJSONDepth + 1, '[');
  const std::string very_deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_in_string =
      "[\"" + std::string(1000, '[') + "\"]";  // brackets inside a string are text
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {"as deep as allowed", deep_ok, ""},
      {"one level deeper", too_deep, "invalid JSON: nested deeper than 64 levels"},
      {"100000 levels", very_deep, "invalid JSON: nested deeper than 64 levels"},
      {"brackets in a string", deep_in_string, ""},
      {"number too large for a double", R"({"x":1e400,"y":-1e400})", ""},
      {"integer of 400 digits", "{\"x\":" + std::string(400, '9') + "}", ""},
      {"tiny number", R"({"x":1e-400})", ""},
      {"lone high surrogate", R"({"x":"\ud800"})", ""},
      {"lone low surrogate", R"({"x":"a\udc00b"})", ""},
      {"reversed pair", R"({"x":"\udc00\ud800"})", ""},
      {"escaped backslash before u", R"({"x":"\\ud800"})", ""},
      {"invalid utf-8", "{\"x\":\"\xff\"}", ""},
      {"cut short", R"({"refresh_token":"SECRET-TOKEN)",
       "invalid JSON: parse error at line 1, column 31: syntax error while parsing value - "
       "invalid string: missing closing quote"},
      {"bad literal", R"({"a":SECRETSTUFF})",
       "invalid JSON: parse error at line 1, column 6: syntax error while parsing value - "
       "invalid literal"},
      {"empty", "",
       "invalid JSON: parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both parsers run on the same text and must agree on success and on the error message.
    auto ordered = ParseJSON(c.text);
    auto sorted = ParseJSONValue(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(ordered.ok()) << ordered.error().Message();
      ASSERT_TRUE(sorted.ok()) << sorted.error().Message();
      continue;
    }
    ASSERT_FALSE(ordered.ok());
    EXPECT_EQ(ordered.error().Message(), c.error);
    EXPECT_EQ(sorted.error().Message(), c.error);
    // An error may give the position and the kind of fault but must not quote the input, which can
    // hold tokens.
    EXPECT_EQ(ordered.error().Message().find("SECRET"), std::string::npos);
  }
  // What the repairs give.
  auto j = ParseJSONValue(R"({"big":1e400,"neg":-1e999,"s":"\ud800x","pair":"\ud83d\ude00"})");
  ASSERT_TRUE(j.ok());
  // Numbers beyond the range of a double are clamped to the largest finite value with their sign
  // kept.
  EXPECT_EQ((*j)["big"].get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ((*j)["neg"].get<double>(), -std::numeric_limits<double>::max());
  // A lone surrogate becomes U+FFFD, while a proper high and low pair is decoded to its one
  // character.
  EXPECT_EQ((*j)["s"], "\uFFFDx");
  EXPECT_EQ((*j)["pair"], "\U0001F600");
  // A syntax error tells where it is.
  auto bad = ParseJSONValue("{}x");
  ASSERT_FALSE(bad.ok());
  ASSERT_NE(bad.error().Payload<JSONSyntaxError>(), nullptr);
  // The position counts from 1: the object takes bytes 1 and 2, and the stray x is byte 3.
  EXPECT_EQ(bad.error().Payload<JSONSyntaxError>()->byte, 3u);
}

}  // namespace
}  // namespace zelvo
