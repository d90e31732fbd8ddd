#include "startup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "crypto/gpg_path.h"
#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace zelvo {
namespace config {
void PrintTo(const Config& c, std::ostream* os) { *os << EncodeConfig(c); }
}  // namespace config

namespace startup {

void PrintTo(const Flags& f, std::ostream* os) {
  *os << "{base_url=" << f.base_url << " key=" << f.key << " key_source=" << f.key_source
      << " gpg_fingerprint=" << f.gpg_fingerprint << " no_gpg=" << f.no_gpg << " help=" << f.help
      << " version=" << f.version << "}";
}

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

Flags flagsWith(void (*set)(Flags&)) {
  Flags f;
  set(f);
  return f;
}

TEST(ParseFlags, AcceptsTheDocumentedForms) {
  struct Case {
    const char* name;
    Args args;
    Flags want;
  } cases[] = {
      {"nothing", {}, Flags{}},
      {"value as next argument", {"-base-url", "https://x"}, flagsWith([](Flags& f) {
         f.base_url = "https://x";
       })},
      {"two dashes and =", {"--base-url=https://x"}, flagsWith([](Flags& f) {
         f.base_url = "https://x";
       })},
      {"value after = may hold =", {"-key=/k=1.asc"}, flagsWith([](Flags& f) {
         f.key = "/k=1.asc";
       })},
      {"next argument taken even when it looks like a flag",
       {"-key", "-no-gpg"},
       flagsWith([](Flags& f) { f.key = "-no-gpg"; })},
      {"every text flag",
       {"-key-source", "gpg", "--gpg-fingerprint", "ab cd", "-key", "k"},
       flagsWith([](Flags& f) {
         f.key_source = "gpg";
         f.gpg_fingerprint = "ab cd";
         f.key = "k";
       })},
      {"bare boolean", {"-no-gpg"}, flagsWith([](Flags& f) { f.no_gpg = true; })},
      {"boolean =true", {"--no-gpg=true"}, flagsWith([](Flags& f) { f.no_gpg = true; })},
      {"boolean =false", {"-no-gpg", "-no-gpg=false"}, Flags{}},
      {"boolean does not take the next argument",
       {"-no-gpg", "false", "-key", "k"},
       flagsWith([](Flags& f) { f.no_gpg = true; })},
      {"the last of a repeated flag wins", {"-key", "a", "-key", "b"}, flagsWith([](Flags& f) {
         f.key = "b";
       })},
      {"an empty value is kept empty", {"-base-url", "", "-key="}, Flags{}},
      {"stops at the first non-flag",
       {"-no-gpg", "inbox", "-key", "k", "-bogus"},
       flagsWith([](Flags& f) { f.no_gpg = true; })},
      {"stops at a lone dash", {"-", "-key", "k"}, Flags{}},
      {"stops after --", {"--", "-key", "k"}, Flags{}},
      {"-help", {"-help"}, flagsWith([](Flags& f) { f.help = true; })},
      {"--help", {"--help"}, flagsWith([](Flags& f) { f.help = true; })},
      {"-h ends parsing before a bad flag", {"-key", "k", "-h", "-bogus"}, flagsWith([](Flags& f) {
         f.key = "k";
         f.help = true;
       })},
      {"--h=x is a help request too", {"--h=x"}, flagsWith([](Flags& f) { f.help = true; })},
      {"--version", {"--version"}, flagsWith([](Flags& f) { f.version = true; })},
      {"-version=false", {"-version=false"}, Flags{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ParseFlags(c.args);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ParseFlags, RejectsWithAClearMessage) {
  struct Case {
    Args args;
    std::string error;
  } cases[] = {
      {{"-bogus"}, "flag provided but not defined: -bogus"},
      {{"--Base-url=x"}, "flag provided but not defined: -Base-url"},
      {{"-key"}, "flag needs an argument: -key"},
      {{"-key-source=gpg", "--gpg-fingerprint"}, "flag needs an argument: -gpg-fingerprint"},
      {{"-no-gpg=maybe"}, "invalid boolean value \"maybe\" for -no-gpg: want true or false"},
      {{"-help=2"}, "invalid boolean value \"2\" for -help: want true or false"},
      {{"---key", "k"}, "bad flag syntax: ---key"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"-help", "-bogus"}, "flag provided but not defined: -bogus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto got = ParseFlags(c.args);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(ApplyOverrides, FollowsTheDocumentedOrder) {
  const config::Config loaded = config::Defaults();
  auto with = [&](void (*set)(config::Config&)) {
    config::Config c = loaded;
    set(c);
    return c;
  };
  struct Case {
    const char* name;
    Args args;
    config::Config start, want;
    bool save;
  } cases[] = {
      {"no flags", {}, loaded, loaded, false},
      {"-no-gpg changes no setting", {"-no-gpg"}, loaded, loaded, false},
      {"empty values count as not given",
       {"-base-url=", "-key-source", "", "-key="},
       loaded,
       loaded,
       false},
      {"trailing slashes dropped",
       {"-base-url", "https://a.example//"},
       loaded,
       with([](config::Config& c) { c.BaseURL = "https://a.example"; }),
       true},
      {"key source unchecked",
       {"-key-source", "smartcard"},
       loaded,
       with([](config::Config& c) { c.KeySource = "smartcard"; }),
       true},
      {"fingerprint cleaned, auto becomes gpg",
       {"-gpg-fingerprint", " ab12 cd34 ef "},
       loaded,
       with([](config::Config& c) {
         c.GPGFingerprint = "AB12CD34EF";
         c.KeySource = "gpg";
       }),
       true},
      {"fingerprint with an empty source",
       {"-gpg-fingerprint", "ab"},
       with([](config::Config& c) { c.KeySource = ""; }),
       with([](config::Config& c) {
         c.GPGFingerprint = "AB";
         c.KeySource = "gpg";
       }),
       true},
      {"fingerprint keeps a saved file source",
       {"-gpg-fingerprint", "ab"},
       with([](config::Config& c) { c.KeySource = "file"; }),
       with([](config::Config& c) {
         c.GPGFingerprint = "AB";
         c.KeySource = "file";
       }),
       true},
      {"fingerprint with -key-source file",
       {"-key-source", "file", "-gpg-fingerprint", "ab"},
       loaded,
       with([](config::Config& c) {
         c.GPGFingerprint = "AB";
         c.KeySource = "file";
       }),
       true},
      {"fingerprint with -key-source auto",
       {"-key-source", "auto", "-gpg-fingerprint", "ab"},
       loaded,
       with([](config::Config& c) {
         c.GPGFingerprint = "AB";
         c.KeySource = "gpg";
       }),
       true},
      {"-key wins over the rest",
       {"-key-source", "gpg", "-gpg-fingerprint", "ab", "-key", "/k.asc"},
       loaded,
       with([](config::Config& c) {
         c.GPGFingerprint = "AB";
         c.SecretKeyFile = "/k.asc";
         c.KeySource = "file";
       }),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto flags = ParseFlags(c.args);
    ASSERT_TRUE(flags.ok()) << flags.error().Message();
    config::Config cfg = c.start;
    EXPECT_EQ(ApplyOverrides(*flags, cfg), c.save);
    EXPECT_EQ(cfg, c.want);
  }
}

TEST(Usage, NamesEveryFlagWithItsHelp) {
  EXPECT_EQ(Usage(),
            "Usage: zelvo-host-tui [flags]\n"
            "  -base-url string          zelvo-host origin (overrides config)\n"
            "  -key string               path to OpenPGP secret key file (forces file source)\n"
            "  -key-source string        auto | gpg | file\n"
            "  -gpg-fingerprint string   GnuPG secret key fingerprint (40 hex)\n"
            "  -no-gpg                   pretend gpg is not installed (session-only; not saved)\n"
            "  -help                     show help\n"
            "  -version                  print the version and the libraries in use\n");
}

// RunStartup in this process, against a temporary configuration home and a
// search path that holds only a stand-in gpg.
class RunStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    dir_ = root_ / "xdg" / "zelvo-host-tui";
    fs::create_directories(root_ / "bin");
    const fs::path gpg = root_ / "bin" / "gpg";
    std::ofstream(gpg) << "#!/bin/sh\nexit 0\n";
    ::chmod(gpg.c_str(), 0755);
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    crypto::SetGPGDisabled(false);
  }
  void TearDown() override {
    platform::SetWriteFaultForTest({});
    crypto::SetGPGDisabled(false);
    ::setenv("PATH", old_path_.c_str(), 1);
  }

  // Runs start-up; the interface records what it was handed and returns 7.
  int run(const Args& args) {
    out_.str("");
    err_.str("");
    handed_.reset();
    return RunStartup(args, out_, err_,
                      [this](config::Config cfg, std::optional<config::Tokens> tokens) {
                        handed_ = std::make_pair(std::move(cfg), std::move(tokens));
                        return 7;
                      });
  }

  testutil::TempDir tmp_{"zelvo-startup"};
  fs::path root_, dir_;
  std::string old_path_;
  std::ostringstream out_, err_;
  std::optional<std::pair<config::Config, std::optional<config::Tokens>>> handed_;
};

TEST_F(RunStartupTest, HandsSettingsAndTokensToTheInterface) {
  ASSERT_EQ(run({}), 7);
  ASSERT_TRUE(handed_.has_value());
  EXPECT_EQ(handed_->first, config::Defaults());
  EXPECT_FALSE(handed_->second.has_value());
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));

  config::Tokens tokens{"acc", "ref", "Bearer", "", Time::FromUnix(1797240600)};
  ASSERT_TRUE(config::SaveTokens(tokens).ok());
  ASSERT_EQ(run({"-base-url", "https://b.example/"}), 7);
  EXPECT_EQ(handed_->first.BaseURL, "https://b.example");
  ASSERT_TRUE(handed_->second.has_value());
  EXPECT_EQ(*handed_->second, tokens);
  EXPECT_EQ(config::Load().config.BaseURL, "https://b.example");
  EXPECT_EQ(out_.str() + err_.str(), "");
}

TEST_F(RunStartupTest, NoGpgSwitchesGnuPGOffWithoutSaving) {
  ASSERT_TRUE(crypto::GPGAvailable());
  ASSERT_EQ(run({"-no-gpg"}), 7);
  EXPECT_FALSE(crypto::GPGAvailable());
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
}

TEST_F(RunStartupTest, AFailedSaveIsIgnored) {
  platform::SetWriteFaultForTest([](std::string_view step) { return step == "create" ? EIO : 0; });
  ASSERT_EQ(run({"-key", "/k.asc"}), 7);
  EXPECT_EQ(handed_->first.SecretKeyFile, "/k.asc");
  EXPECT_EQ(handed_->first.KeySource, "file");
  EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  EXPECT_EQ(err_.str(), "");
}

TEST_F(RunStartupTest, HelpAndErrorsNeverReachTheInterface) {
  EXPECT_EQ(run({"inbox", "--help"}), 0);
  EXPECT_EQ(out_.str(), HelpText());
  EXPECT_FALSE(handed_.has_value());

  EXPECT_EQ(run({"-bogus"}), 2);
  EXPECT_EQ(err_.str(), "flag provided but not defined: -bogus\n" + Usage());
  EXPECT_EQ(out_.str(), "");

  fs::create_directories(dir_);
  std::ofstream(dir_ / "tokens.json") << "{";
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err_.str(),
            "tokens: invalid JSON: parse error at line 1, column 2: syntax error while parsing "
            "object key - unexpected end of input; expected string literal\n");
  EXPECT_FALSE(handed_.has_value());
}

}  // namespace
}  // namespace startup
}  // namespace zelvo
