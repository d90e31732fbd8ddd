// The real program, run with a temporary configuration home: help, exit
// statuses, what it writes and what it leaves alone.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char kHelp[] =
    "zelvo-host-tui — local PGP decrypt client for zelvo-host\n"
    "\n"
    "Reads encrypted messages from zelvo-host and decrypts them with a secret key\n"
    "that never leaves this machine. Authenticate via browser device approval.\n"
    "\n"
    "Key sources:\n"
    "  auto (default)  Use GnuPG keyring when gpg + secret keys exist, else key file\n"
    "  gpg             System GnuPG (~/.gnupg) via gpg-agent / pinentry\n"
    "  file            Armored/binary secret key file\n"
    "\n"
    "Platforms:\n"
    "  Linux / macOS / Windows — same binary matrix. GnuPG mode needs gpg on PATH\n"
    "  (brew/GPG Suite on macOS, Gpg4win on Windows). Without gpg, the app falls\n"
    "  back to a secret key file in Settings.\n"
    "\n"
    "OS keychain/keyring does not store OpenPGP keys — it only caches your GnuPG\n"
    "passphrase for pinentry. This app talks to gpg so you do not need to export\n"
    "a .asc file for normal use.\n"
    "\n"
    "Usage:\n"
    "  zelvo-host-tui [flags]\n"
    "\n"
    "Flags:\n"
    "  -base-url string          zelvo-host origin (default from config / https://zelvo.host)\n"
    "  -key-source string        auto | gpg | file\n"
    "  -gpg-fingerprint string   GnuPG secret key fingerprint (40 hex)\n"
    "  -key string               secret key file (forces -key-source=file)\n"
    "  -no-gpg                   pretend gpg is missing (same UI as no GnuPG installed)\n"
    "  -help                     show this help\n"
    "  -version                  print the version and the libraries in use\n"
    "\n"
    "Config & tokens:\n"
    "  Stored under your OS config dir (e.g. ~/.config/zelvo-host-tui/) with mode 0600.\n"
    "\n"
    "Navigation:\n"
    "  Arrows / hjkl     move\n"
    "  Enter / l         open\n"
    "  Esc / h           back\n"
    "  g / G             top / bottom\n"
    "  Ctrl+u / Ctrl+d   page\n"
    "  Mouse             click rows & buttons; wheel to scroll\n"
    "  d                 decrypt pasted PGP message (inbox; key must be unlocked)\n"
    "  ?                 help overlay (inbox)\n"
    "  q                 quit (or back on some screens)\n"
    "\n"
    "Privacy:\n"
    "  \u2022 The server never sees message plaintext or your private key.\n"
    "  \u2022 The server does see that your account messaged a fingerprint, when, and size.\n"
    "  \u2022 Public keys may contain User ID packets (name/email).\n"
    "  \u2022 Pairwise sender hashes are per-recipient; they are not global identities.\n"
    "  \u2022 Compromising your long-term secret key can expose previously downloaded "
    "ciphertext.\n";

struct Outcome {
  int status = -1;
  std::string out, err;
};

class BinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    xdg_ = (root_ / "xdg").string();
    dir_ = root_ / "xdg" / "zelvo-host-tui";
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    ::chmod(p.c_str(), 0600);
  }

  // Runs the program with `args`, XDG_CONFIG_HOME and HOME inside the test's
  // directory, and standard input closed off.
  Outcome run(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view v = *e;
      if (v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("HOME=")) continue;
      if (!path_.empty() && v.starts_with("PATH=")) continue;
      env.emplace_back(v);
    }
    if (!path_.empty()) env.push_back("PATH=" + path_);
    env.push_back("XDG_CONFIG_HOME=" + xdg_);
    env.push_back("HOME=" + (root_ / "home").string());

    std::vector<std::string> argv_s{ZELVO_PROGRAM};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    auto ptrs = [](std::vector<std::string>& v) {
      std::vector<char*> p;
      for (auto& s : v) p.push_back(s.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = ptrs(argv_s);
    auto envp = ptrs(env);

    const std::string out_file = (root_ / "stdout").string();
    const std::string err_file = (root_ / "stderr").string();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A session of its own: without a controlling terminal the program can
    // never take over the terminal of whoever runs the tests.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    Outcome o;
    if (rc != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << rc;
      return o;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = slurp(out_file);
    o.err = slurp(err_file);
    return o;
  }

  zelvo::testutil::TempDir tmp_{"zelvo-binary"};
  fs::path root_, dir_;
  std::string xdg_;
  std::string path_;  // PATH for the program; empty: this process's
};

TEST_F(BinaryTest, HelpTextByteForByte) {
  const std::vector<std::vector<std::string>> asks = {
      {"-help"},
      {"--help"},
      {"-h"},
      {"--h"},
      {"-help=true"},
      {"inbox", "--help"},
      {"-no-gpg", "x", "-h"},
      {"-key", "-h"},
      {"-h", "-bogus"},
      {"-base-url", "https://a.example", "-h"},
  };
  for (const auto& args : asks) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Outcome o = run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, kHelp);
    EXPECT_EQ(o.err, "");
    // Help comes before anything is loaded or saved.
    EXPECT_FALSE(fs::exists(dir_));
  }
  // 51 lines, each ending in a line feed.
  EXPECT_EQ(std::count(std::begin(kHelp), std::end(kHelp), '\n'), 51);
}

// The report names this build and what it runs with; the libraries are the
// ones linked, so only their names are fixed here. Nothing is loaded or saved.
TEST_F(BinaryTest, VersionReport) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;  // the search path: where gpg is looked for
    std::string gpg;   // the pattern of the last line
  } cases[] = {
      {"one dash", {"-version"}, "/usr/bin:/bin", "gpg: /.*/gpg \\(GnuPG [0-9][0-9.]*\\)"},
      {"two dashes", {"--version"}, "/usr/bin:/bin", "gpg: /.*/gpg \\(GnuPG [0-9][0-9.]*\\)"},
      {"with an override that is not saved",
       {"-base-url", "https://a.example", "--version"},
       "/usr/bin:/bin",
       "gpg: /.*/gpg \\(GnuPG [0-9][0-9.]*\\)"},
      {"GnuPG switched off", {"-no-gpg", "-version"}, "/usr/bin:/bin", "gpg: not found"},
      {"no gpg on the search path", {"-version"}, (root_ / "empty").string(), "gpg: not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = c.path;
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_THAT(o.out, ::testing::MatchesRegex(
                           "zelvo-host-tui [0-9]+\\.[0-9]+\\.[0-9]+( \\([0-9A-Za-z._+-]+\\))?\n"
                           "RNP [0-9][^\n]* \\([^\n]+\\)\n"
                           "libcurl [0-9][^\n]* \\([^\n]+\\)\n"
                           "cmark-gfm [0-9][^\n]*\n"
                           "utf8proc [0-9][^\n]* \\(Unicode [0-9.]+\\)\n" +
                           c.gpg + "\n"));
    EXPECT_FALSE(fs::exists(dir_));
  }
}

// What the program says when it reaches the interface without a terminal.
const char kNoTerminal[] = "error: open terminal: ";

TEST_F(BinaryTest, ExitStatuses) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } cases[] = {
      // Start-up succeeds and hands over to the interface, which has no
      // terminal here: that is the interface's own failure, status 1.
      {"no flags", {}, 1, kNoTerminal},
      {"-no-gpg", {"-no-gpg"}, 1, kNoTerminal},
      {"flags stop at a non-flag", {"inbox", "-bogus"}, 1, kNoTerminal},
      {"undefined flag", {"-bogus"}, 2, "flag provided but not defined: -bogus\nUsage: "},
      {"missing value", {"-key"}, 2, "flag needs an argument: -key\nUsage: "},
      {"malformed boolean",
       {"-no-gpg=maybe"},
       2,
       "invalid boolean value \"maybe\" for -no-gpg: want true or false\nUsage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_THAT(o.err, StartsWith(c.err_start));
    if (c.status == 2) {
      EXPECT_THAT(o.err, HasSubstr("  -gpg-fingerprint string   GnuPG secret key fingerprint"));
    } else {
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    // Without an override the settings file is never written.
    EXPECT_FALSE(fs::exists(dir_ / "config.json"));
  }
}

TEST_F(BinaryTest, OverridesAreSavedOwnerOnly) {
  Outcome o = run({"-base-url", "https://a.example//", "-gpg-fingerprint", "ab cd", "-key", "k"});
  EXPECT_EQ(o.status, 1);
  EXPECT_THAT(o.err, StartsWith(kNoTerminal));
  EXPECT_EQ(slurp(dir_ / "config.json"),
            "{\n"
            "  \"base_url\": \"https://a.example\",\n"
            "  \"key_source\": \"file\",\n"
            "  \"gpg_fingerprint\": \"ABCD\",\n"
            "  \"secret_key_file\": \"k\",\n"
            "  \"theme\": \"ink\",\n"
            "  \"notify\": \"bell\"\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(BinaryTest, AMalformedFileIsReportedAndNeverOverwritten) {
  const std::string bad_config = "{\"base_url\": 5, \"theme\": \"dusk\"}\n";
  put(dir_ / "config.json", bad_config);
  Outcome o = run({"-base-url", "https://a.example", "-key", "k"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "config: \"base_url\" must be a string, not a number\n");
  EXPECT_EQ(slurp(dir_ / "config.json"), bad_config);

  fs::remove(dir_ / "config.json");
  const std::string bad_tokens = "{\"access_token\": \"a\", \"expires_at\": \"soon\"}";
  put(dir_ / "tokens.json", bad_tokens);
  o = run({});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "tokens: \"expires_at\" is not an RFC 3339 time stamp\n");
  EXPECT_EQ(slurp(dir_ / "tokens.json"), bad_tokens);
}

TEST_F(BinaryTest, AnUnusableConfigurationDirectory) {
  put(root_ / "xdg", "not a directory");
  Outcome o = run({});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "config: mkdir " + xdg_ + ": not a directory\n");
}

}  // namespace
