/*
 * Checks how settings and sign-in tokens travel between records and two JSON files, and what
 * happens when those files are missing, malformed, linked elsewhere or given other modes. The
 * fixture points XDG_CONFIG_HOME and HOME into a temporary directory, which the functions under
 * test find through the environment. Tests plant a file or save a record, then compare the result,
 * the bytes on disk and the permission bits. The Tokens tests at the end use no files and fix how
 * an expiry is set and when a refresh is due.
 */
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/temp_dir.h"

namespace zelvo::config {

// Failures show records as their file text.
void PrintTo(const Config& c, std::ostream* os) { *os << EncodeConfig(c); }
// Both overloads stay outside the unnamed namespace: gtest finds PrintTo by argument-dependent
// lookup, which would not look inside it.
void PrintTo(const Tokens& t, std::ostream* os) { *os << EncodeTokens(t); }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every test gets its own configuration home; the real one is never touched.
class ConfigTest : public ::testing::Test {
 protected:
  // setenv acts on the whole process, so values left by one test are overwritten here before the
  // next. HOME is the fallback for XDG_CONFIG_HOME.
  void SetUp() override {
    root_ = tmp_.path();
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    dir_ = root_ / "xdg" / "zelvo-host-tui";
  }

  std::string cfgFile() const { return (dir_ / "config.json").string(); }
  std::string tokFile() const { return (dir_ / "tokens.json").string(); }
  // The stream is a temporary that closes at its semicolon, before chmod runs. chmod gives the
  // exact mode, whatever the umask.
  void put(const std::string& p, const std::string& bytes, mode_t mode = 0600) {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), mode);
  }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // stat follows links, so a link reports its target's mode. If stat fails, the zeroed struct
  // gives 0.
  static mode_t modeOf(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }

  testutil::TempDir tmp_{"zelvo-config"};
  fs::path root_, dir_;
};

// Arguments follow the field order of Config. notify defaults to "bell", as in Defaults(), so load
// cases may omit it.
Config make(std::string base, std::string source, std::string fp, std::string file,
            std::string theme, std::string notify = "bell") {
  return Config{std::move(base), std::move(source), std::move(fp),
                std::move(file), std::move(theme),  std::move(notify)};
}

// EncodeConfig and Save must give the same bytes, with no newline at the end. The cases share one
// file and the second is shorter than the first, so old content left behind by a save would show.
TEST_F(ConfigTest, SettingsFileBytes) {
  struct Case {
    const char* name;
    Config cfg;
    std::string bytes;
  } cases[] = {
      {"defaults", Defaults(),
       "{\n  \"base_url\": \"https://zelvo.host\",\n  \"key_source\": \"auto\",\n"
       "  \"theme\": \"ink\",\n  \"notify\": \"bell\"\n}"},
      {"empty fields are left out but base_url", Config{}, "{\n  \"base_url\": \"\"\n}"},
      {"every field, html characters escaped",
       make("https://a.example/x?a=1&b=<2>", "file", "0123456789ABCDEF0123456789ABCDEF01234567",
            "/home/u/keys/\"my\" key.asc", "ink", "desktop"),
       "{\n"
       "  \"base_url\": \"https://a.example/x?a=1\\u0026b=\\u003c2\\u003e\",\n"
       "  \"key_source\": \"file\",\n"
       "  \"gpg_fingerprint\": \"0123456789ABCDEF0123456789ABCDEF01234567\",\n"
       "  \"secret_key_file\": \"/home/u/keys/\\\"my\\\" key.asc\",\n"
       "  \"theme\": \"ink\",\n"
       "  \"notify\": \"desktop\"\n"
       "}"},
      {"a key path of raw bytes is written with U+FFFD",
       make("https://zelvo.host", "", "", "/k/\xff\xfe.asc", "", ""),
       "{\n  \"base_url\": \"https://zelvo.host\",\n"
       "  \"secret_key_file\": \"/k/\xEF\xBF\xBD\xEF\xBF\xBD.asc\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeConfig(c.cfg), c.bytes);
    Status s = Save(c.cfg);
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_EQ(slurp(cfgFile()), c.bytes);
  }
}

// Unlike the settings, empty token fields are written out. In the third case 1797237000 is 08:30
// UTC and the offset is -27000 seconds, hence 01:00 with -07:30; 120000 nanoseconds print as
// .00012.
TEST_F(ConfigTest, TokenFileBytesAndRoundTrip) {
  struct Case {
    const char* name;
    Tokens tokens;
    std::string bytes;
  } cases[] = {
      {"empty record, zero time", Tokens{},
       "{\n  \"access_token\": \"\",\n  \"refresh_token\": \"\",\n  \"token_type\": \"\",\n"
       "  \"scope\": \"\",\n  \"expires_at\": \"0001-01-01T00:00:00Z\"\n}"},
      {"UTC with trimmed fraction",
       Tokens{"acc", "ref", "Bearer", "read write", Time::FromUnix(1797240600, 500000000)},
       "{\n  \"access_token\": \"acc\",\n  \"refresh_token\": \"ref\",\n"
       "  \"token_type\": \"Bearer\",\n  \"scope\": \"read write\",\n"
       "  \"expires_at\": \"2026-12-14T09:30:00.5Z\"\n}"},
      {"local offset kept, html escaped",
       Tokens{"a<b>&c", "r", "Bearer", "", Time::FromUnix(1797237000, 120000, -7 * 3600 - 1800)},
       "{\n  \"access_token\": \"a\\u003cb\\u003e\\u0026c\",\n  \"refresh_token\": \"r\",\n"
       "  \"token_type\": \"Bearer\",\n  \"scope\": \"\",\n"
       "  \"expires_at\": \"2026-12-14T01:00:00.00012-07:30\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeTokens(c.tokens), c.bytes);
    Status s = SaveTokens(c.tokens);
    ASSERT_TRUE(s.ok()) << s.error().Message();
    EXPECT_EQ(slurp(tokFile()), c.bytes);
    // The outer layer says whether reading worked, the inner optional whether there are tokens at
    // all, hence the double dereference below.
    auto back = LoadTokens();
    ASSERT_TRUE(back.ok()) << back.error().Message();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, c.tokens);
    EXPECT_EQ(EncodeTokens(**back), c.bytes);  // the offset survives the trip
  }
}

// Missing, null and empty fields all end at their defaults, and values are not checked against a
// list. Keys that differ in case are one key, so "theme":"a" followed by "THEME":"b" gives "b".
TEST_F(ConfigTest, LoadIsLenientAndPutsDefaultsBack) {
  struct Case {
    const char* name;
    std::string file;
    Config want;
  } cases[] = {
      {"empty object", "{}", Defaults()},
      {"empty texts get their defaults",
       R"({"base_url":"","key_source":"","theme":"","gpg_fingerprint":"","secret_key_file":"",)"
       R"("notify":""})",
       Defaults()},
      {"gpg without fingerprint", R"({"key_source":"gpg"})",
       make("https://zelvo.host", "gpg", "", "", "ink")},
      {"unknown source carried unchecked", R"({"key_source":"smartcard","theme":"dusk"})",
       make("https://zelvo.host", "smartcard", "", "", "dusk")},
      // As an unknown theme: a later version may know it.
      {"unknown notify carried unchecked", R"({"notify":"loud"})",
       make("https://zelvo.host", "auto", "", "", "ink", "loud")},
      {"keys match ignoring case, unknown keys ignored",
       R"({"BASE_URL":"https://b.example","Secret_Key_File":"/k.asc","extra":[1,{"x":null}]})",
       make("https://b.example", "auto", "", "/k.asc", "ink")},
      {"null leaves a field as it was", R"({"base_url":null,"key_source":null})", Defaults()},
      {"the file holding null", "null", Defaults()},
      {"the last of repeated keys wins", R"({"theme":"a","THEME":"b"})",
       make("https://zelvo.host", "auto", "", "", "b")},
      {"raw bytes in a text read as U+FFFD", "{\"secret_key_file\":\"/k/\xff.asc\"}",
       make("https://zelvo.host", "auto", "", "/k/\xEF\xBF\xBD.asc", "ink")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(cfgFile(), c.file);
    // Load returns a config and an optional error side by side, so there is a usable config even
    // when the error is set.
    auto [cfg, err] = Load();
    ASSERT_FALSE(err.has_value()) << err->Message();
    EXPECT_EQ(cfg, c.want);
  }
}

// The first case has a valid theme before the bad base_url, yet the default theme must come back:
// one bad field discards the whole file. Columns count from 1, so input cut short after 16 bytes
// fails at column 17. The deep case hides under an unknown key and must still be refused, as
// unbounded recursion could exhaust the stack.
TEST_F(ConfigTest, MalformedSettingsGiveDefaultsAndAnErrorAndStayUntouched) {
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  } cases[] = {
      {"number for a text", R"({"theme":"dusk","base_url":5})",
       "\"base_url\" must be a string, not a number"},
      {"object for a text", R"({"key_source":{}})",
       "\"key_source\" must be a string, not an object"},
      {"not an object", "[1,2]", "expected a JSON object, not an array"},
      {"cut short", "{\"base_url\": \"x\"",
       "invalid JSON: parse error at line 1, column 17: syntax error while parsing object - "
       "unexpected end of input; expected '}'"},
      {"empty file", "",
       "invalid JSON: parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      {"trailing data", "{} {}",
       "invalid JSON: parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"nested 100000 deep", "{\"x\":" + std::string(100000, '['),
       "invalid JSON: nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(cfgFile(), c.file, 0640);
    auto [cfg, err] = Load();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->Message(), c.error);
    EXPECT_EQ(cfg, Defaults());  // the plain defaults, not a half-read record
    EXPECT_EQ(slurp(cfgFile()), c.file);
    EXPECT_EQ(modeOf(cfgFile()), 0640u);
  }
}

// A file holding null is a present but empty record, while a missing file gives nullopt. In the
// last case a '{' straight after another is already bad syntax, yet the nesting error is expected,
// so the depth limit has to apply ahead of the grammar. Unusable numbers and surrogates are
// tolerated under ignored keys.
TEST_F(ConfigTest, TokenFileDecoding) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<Tokens> want;  // nullopt: the error below
    std::string error;
  } cases[] = {
      {"null gives an empty record", "null", Tokens{}, ""},
      {"no expires_at is the zero time", R"({"access_token":"a","refresh_token":"r"})",
       Tokens{"a", "r", "", "", Time()}, ""},
      {"keys ignoring case", R"({"Access_Token":"a","EXPIRES_AT":"2026-12-14T09:30:00Z","x":1})",
       Tokens{"a", "", "", "", Time::FromUnix(1797240600)}, ""},
      {"bad time stamp", R"({"expires_at":"tomorrow"})", std::nullopt,
       "\"expires_at\" is not an RFC 3339 time stamp"},
      {"number for a time stamp", R"({"expires_at":1797233400})", std::nullopt,
       "\"expires_at\" must be an RFC 3339 time stamp string, not a number"},
      {"boolean for a token", R"({"access_token":true})", std::nullopt,
       "\"access_token\" must be a string, not a boolean"},
      {"not JSON", "access_token=a", std::nullopt,
       "invalid JSON: parse error at line 1, column 1: syntax error while parsing value - "
       "invalid literal"},
      // The error never quotes the file: here that would be the refresh token.
      {"cut inside the refresh token", R"({"access_token":"a","refresh_token":"r-SECRET)",
       std::nullopt,
       "invalid JSON: parse error at line 1, column 46: syntax error while parsing value - "
       "invalid string: missing closing quote"},
      {"control character in a token", "{\"refresh_token\":\"r-SECRET\x01\"}", std::nullopt,
       "invalid JSON: parse error at line 1, column 27: syntax error while parsing value - "
       "invalid string: control character U+0001 (SOH) must be escaped to \\u0001"},
      {"huge numbers and lone surrogates under unknown keys",
       R"({"access_token":"a","n":1e400,"m":-1e999,"s":"\ud800"})", Tokens{"a", "", "", "", Time()},
       ""},
      {"nested 100000 deep", "[" + std::string(100000, '{'), std::nullopt,
       "invalid JSON: nested deeper than 64 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(tokFile(), c.file, 0600);
    auto got = LoadTokens();
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ(**got, *c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.error);
      EXPECT_EQ(got.error().Message().find("SECRET"), std::string::npos);
      EXPECT_EQ(slurp(tokFile()), c.file);
    }
  }
}

// A missing file is a normal state for both loaders and for ClearTokens. The save in between gives
// the second ClearTokens something to delete.
TEST_F(ConfigTest, MissingFilesMeanDefaultsAndNoTokens) {
  auto [cfg, err] = Load();
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(cfg, Defaults());
  EXPECT_FALSE(fs::exists(cfgFile()));  // loading never writes

  auto tokens = LoadTokens();
  ASSERT_TRUE(tokens.ok());
  EXPECT_FALSE(tokens->has_value());

  EXPECT_TRUE(ClearTokens().ok());  // nothing to delete is fine
  ASSERT_TRUE(SaveTokens(Tokens{"a", "r", "Bearer", "", Time()}).ok());
  EXPECT_TRUE(ClearTokens().ok());
  EXPECT_FALSE(fs::exists(tokFile()));
}

// Dir() creates the directory as well as naming it. The XDG rules ask for absolute paths, so the
// relative value is ignored. The second result needs Dir() to read the environment again.
TEST_F(ConfigTest, DirIsMadeOwnerOnlyUnderTheConfigHome) {
  auto dir = Dir();
  ASSERT_TRUE(dir.ok()) << dir.error().Message();
  EXPECT_EQ(*dir, dir_.string());
  EXPECT_EQ(modeOf(*dir), 0700u);
  EXPECT_EQ(*ConfigPath(), cfgFile());
  EXPECT_EQ(*TokenPath(), tokFile());

  // Without a usable XDG home, ~/.config.
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  dir = Dir();
  ASSERT_TRUE(dir.ok()) << dir.error().Message();
  EXPECT_EQ(*dir, (root_ / "home" / ".config" / "zelvo-host-tui").string());
  EXPECT_EQ(modeOf(*dir), 0700u);
}

// A regular file stands in for the config home, so mkdir fails with ENOTDIR. Load still returns
// defaults beside the error, while LoadTokens returns the error alone.
TEST_F(ConfigTest, AnUnusableDirectoryFailsEveryOperation) {
  put((root_ / "plain-file").string(), "x");
  ::setenv("XDG_CONFIG_HOME", (root_ / "plain-file").c_str(), 1);
  const std::string want = "mkdir " + (root_ / "plain-file").string() + ": not a directory";

  auto [cfg, err] = Load();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), want);
  EXPECT_EQ(cfg, Defaults());
  auto tokens = LoadTokens();
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error().Message(), want);
  for (Status s : {Save(Defaults()), SaveTokens(Tokens{}), ClearTokens()}) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().Message(), want);
  }
}

// Reading a directory fails even for root. Were that taken for a missing file, Load would give
// defaults without an error and LoadTokens would report no tokens.
TEST_F(ConfigTest, AnUnreadableFileIsAnErrorNotDefaults) {
  fs::create_directories(cfgFile());  // a directory where the file should be
  fs::create_directories(tokFile());
  auto [cfg, err] = Load();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(), "read " + cfgFile() + ": is a directory");
  auto tokens = LoadTokens();
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error().Message(), "read " + tokFile() + ": is a directory");
}

TEST_F(ConfigTest, FileModes) {
  ASSERT_TRUE(Save(Defaults()).ok());
  EXPECT_EQ(modeOf(cfgFile()), 0600u);
  ASSERT_TRUE(SaveTokens(Tokens{}).ok());
  EXPECT_EQ(modeOf(tokFile()), 0600u);

  // The user widened both: the settings keep their mode, the secrets do not.
  ::chmod(cfgFile().c_str(), 0644);
  ::chmod(tokFile().c_str(), 0644);
  ASSERT_TRUE(Save(Defaults()).ok());
  ASSERT_TRUE(SaveTokens(Tokens{"a", "", "", "", Time()}).ok());
  EXPECT_EQ(modeOf(cfgFile()), 0644u);
  EXPECT_EQ(modeOf(tokFile()), 0600u);
}

// Renaming a new file onto the path would replace the link and leave its target stale, so saves
// have to reach the target. Its 0640 is kept for settings, its 0644 becomes 0600 for tokens.
TEST_F(ConfigTest, LinkedFilesStayLinks) {
  // As a dotfile manager leaves them: both files are links into another tree.
  const fs::path dots = root_ / "dotfiles";
  put((dots / "config.json").string(), "{}", 0640);
  put((dots / "tokens.json").string(), "{}", 0644);
  fs::create_directories(dir_);
  fs::create_symlink(dots / "config.json", cfgFile());
  fs::create_symlink(dots / "tokens.json", tokFile());

  Config cfg = Defaults();
  cfg.Theme = "dusk";
  ASSERT_TRUE(Save(cfg).ok());
  ASSERT_TRUE(SaveTokens(Tokens{"a", "r", "Bearer", "", Time()}).ok());

  EXPECT_TRUE(fs::is_symlink(cfgFile()));
  EXPECT_TRUE(fs::is_symlink(tokFile()));
  EXPECT_EQ(slurp((dots / "config.json").string()), EncodeConfig(cfg));
  EXPECT_EQ(modeOf((dots / "config.json").string()), 0640u);
  EXPECT_EQ(modeOf((dots / "tokens.json").string()), 0600u);
  EXPECT_EQ(Load().config, cfg);

  // Signing out removes the secret where it is stored; the link stays for
  // the next sign-in.
  ASSERT_TRUE(ClearTokens().ok());
  EXPECT_FALSE(fs::exists(dots / "tokens.json"));
  EXPECT_TRUE(fs::is_symlink(tokFile()));
  // The link now points at nothing. That must read as no tokens, not as an error, and the next
  // save must create the target again.
  auto none = LoadTokens();
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(SaveTokens(Tokens{"a2", "r2", "Bearer", "", Time()}).ok());
  EXPECT_TRUE(fs::exists(dots / "tokens.json"));
}

// The planted file is named like a temporary copy of tokens.json. Loading and clearing must each
// remove it, so it is planted again after the load has deleted the first one.
TEST_F(ConfigTest, AKilledSaveLeavesNoCopyOfTheTokensBehind) {
  ASSERT_TRUE(SaveTokens(Tokens{"a", "r", "Bearer", "", Time()}).ok());
  const fs::path dir = fs::path(tokFile()).parent_path();
  put((dir / ".tokens.json.tmp-k1ll3d").string(),
      EncodeTokens(Tokens{"a", "r-old", "Bearer", "", Time()}), 0600);
  auto loaded = LoadTokens();  // at start-up
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(fs::exists(dir / ".tokens.json.tmp-k1ll3d"));
  put((dir / ".tokens.json.tmp-k1ll3d").string(),
      EncodeTokens(Tokens{"a", "r-old", "Bearer", "", Time()}), 0600);
  ASSERT_TRUE(ClearTokens().ok());
  EXPECT_FALSE(fs::exists(dir / ".tokens.json.tmp-k1ll3d"));
}

// A lifetime of zero or less falls back to 1800 seconds, while 1 is taken as it is. The expiry
// uses the local zone's offset, not the 3600 seconds that now carries.
TEST(Tokens, SetExpiry) {
  const Time now = Time::FromUnix(1797233400, 250, 3600);
  struct Case {
    int64_t seconds;
    std::chrono::seconds ahead;
  } cases[] = {{0, 1800s}, {-5, 1800s}, {1, 1s}, {3600, 3600s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    Tokens t;
    t.SetExpiry(c.seconds, now);
    EXPECT_EQ(t.ExpiresAt.Sub(now), c.ahead);
    EXPECT_EQ(t.ExpiresAt.OffsetSeconds(), t.ExpiresAt.Local().OffsetSeconds());
  }
  // Across a change to summer time the expiry carries its own offset, not now's.
  const char* old_tz = ::getenv("TZ");
  // Copied because the setenv below may invalidate getenv's pointer. Afterwards old_tz just tells
  // an unset TZ from an empty one, and the EXPECT below lets a failure still reach the restore.
  const std::string saved_tz = old_tz != nullptr ? old_tz : "";
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // Clocks go forward on 2026-03-29. Adding 86400 seconds reaches 23:00 UTC that day, which is
  // 01:00+02:00 on the 30th; now's offset would print 00:00+01:00.
  const Time winter = Time::FromUnix(1774738800, 0, 3600);  // 2026-03-29T00:00:00+01:00
  Tokens across;
  across.SetExpiry(24 * 3600, winter);
  EXPECT_EQ(across.ExpiresAt.Format(), "2026-03-30T01:00:00+02:00");
  if (old_tz != nullptr) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  // With the real clock: the expiry lies that far ahead of the call.
  const Time before = Time::Now();
  Tokens t;
  t.SetExpiry(3600);
  EXPECT_GE(t.ExpiresAt.Sub(before), 3600s);
  EXPECT_LE(t.ExpiresAt.Sub(before), 3601s);
}

// The limit is exclusive: 119 seconds left needs a refresh, exactly 120 does not. NeedsRefresh
// ignores the refresh token, so with no record it is true while HasRefresh is false, and a caller
// has to ask both.
TEST(Tokens, NeedsRefreshTwoMinutesEarly) {
  const Time now = Time::FromUnix(1797233400);
  struct Case {
    const char* name;
    std::optional<Tokens> tokens;
    bool needs, has_refresh;
  } cases[] = {
      {"none", std::nullopt, true, false},
      {"119 s left", Tokens{"a", "r", "Bearer", "", now.Add(119s)}, true, true},
      {"120 s left", Tokens{"a", "r", "Bearer", "", now.Add(120s)}, false, true},
      {"121 s left", Tokens{"a", "", "Bearer", "", now.Add(121s)}, false, false},
      {"expired", Tokens{"a", "r", "Bearer", "", now.Add(-1s)}, true, true},
      {"empty access token", Tokens{"", "r", "Bearer", "", now.Add(24h)}, true, true},
      {"zero time", Tokens{"a", "r", "Bearer", "", Time()}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NeedsRefresh(c.tokens, now), c.needs);
    EXPECT_EQ(HasRefresh(c.tokens), c.has_refresh);
  }
  // The same edges against the real clock.
  Tokens t{"a", "r", "Bearer", "", Time()};
  // Exactly 120 is not tried here, as time passing between the calls would push it under the
  // limit.
  t.SetExpiry(119);
  EXPECT_TRUE(NeedsRefresh(t));
  t.SetExpiry(121);
  EXPECT_FALSE(NeedsRefresh(t));
}

}  // namespace
}  // namespace zelvo::config
