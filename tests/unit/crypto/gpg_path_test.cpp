#include "crypto/gpg_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace zelvo::crypto {
namespace {

namespace fs = std::filesystem;

class GPGPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = ::getenv("PATH") ? ::getenv("PATH") : "";
    ::setenv("PATH", (dir_ / "a").string().append(":").append((dir_ / "b").string()).c_str(), 1);
    fs::create_directories(dir_ / "a");
    fs::create_directories(dir_ / "b");
    SetGPGDisabled(false);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    SetGPGDisabled(false);
  }
  fs::path fake(const std::string& sub, const std::string& name, bool exec = true) {
    fs::path p = dir_ / sub / name;
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    ::chmod(p.c_str(), exec ? 0755 : 0644);
    return p;
  }
  testutil::TempDir tmp_{"zelvo-gpgpath"};
  fs::path dir_ = tmp_.path();
  std::string old_path_;
};

TEST_F(GPGPathTest, FoundLaterWithoutRestartAndCached) {
  EXPECT_FALSE(GPGAvailable());
  fake("a", "gpg", /*exec=*/false);  // not executable: ignored
  EXPECT_FALSE(GPGAvailable());
  auto p = fake("b", "gpg2");
  EXPECT_EQ(gpgPath(), p.string());
  // Cached: a better name appearing later is not looked for until the switch is touched.
  fake("a", "gpg");
  EXPECT_EQ(gpgPath(), p.string());
  SetGPGDisabled(false);
  EXPECT_EQ(gpgPath(), (dir_ / "a" / "gpg").string());
}

TEST_F(GPGPathTest, SearchOrderPrefersWindowsNamesThenGpg) {
  fake("b", "gpg2.exe");
  fake("b", "gpg");
  auto exe = fake("b", "gpg.exe");
  EXPECT_EQ(gpgPath(), exe.string());
}

TEST_F(GPGPathTest, OffSwitchHidesGpgAtOnce) {
  fake("a", "gpg");
  ASSERT_TRUE(GPGAvailable());
  SetGPGDisabled(true);
  EXPECT_FALSE(GPGAvailable());
  EXPECT_EQ(gpgPath(), "");
  SetGPGDisabled(false);
  EXPECT_TRUE(GPGAvailable());
}

TEST_F(GPGPathTest, OnlyAbsolutePathEntriesAreSearched) {
  // A gpg planted in the directory the program starts in must never run.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir_ / "a");
  fake("a", "gpg");
  struct Case {
    const char* name;
    const char* path;  // nullptr: unset
  };
  const Case cases[] = {
      {"unset", nullptr}, {"empty", ""},        {"empty entry", "/nonexistent:"},
      {"dot", "."},       {"relative", "../a"}, {"dot slash", "./"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path == nullptr) {
      ::unsetenv("PATH");
    } else {
      ::setenv("PATH", c.path, 1);
    }
    SetGPGDisabled(false);
    EXPECT_EQ(gpgPath(), "");
  }
  ::setenv("PATH", (dir_ / "a").c_str(), 1);
  SetGPGDisabled(false);
  EXPECT_EQ(gpgPath(), (dir_ / "a" / "gpg").string());
  fs::current_path(old_cwd);
}

}  // namespace
}  // namespace zelvo::crypto
