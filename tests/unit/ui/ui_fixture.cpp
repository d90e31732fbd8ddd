/*
 * Sets up and undoes the surroundings of the interface tests: TempConfigHome saves three
 * environment variables, points them at its own directory and puts them back when it ends, and
 * small helpers supply settings, tokens and the result of a command.
 */
#include "ui_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "crypto/gpg_path.h"

namespace zelvo::ui::testing {

namespace {

std::optional<std::string> getenvOpt(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

// A variable that was not set has to be unset again and not made empty, which is why the saved
// value is optional.
void restoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

TempConfigHome::TempConfigHome() {
  old_home_ = getenvOpt("HOME");
  old_xdg_ = getenvOpt("XDG_CONFIG_HOME");
  old_state_ = getenvOpt("XDG_STATE_HOME");
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  crypto::SetGPGDisabled(true);
}

TempConfigHome::~TempConfigHome() {
  restoreEnv("HOME", old_home_);
  restoreEnv("XDG_CONFIG_HOME", old_xdg_);
  restoreEnv("XDG_STATE_HOME", old_state_);
  crypto::SetGPGDisabled(false);
}

bool TempConfigHome::Exists(const std::string& path) const { return Mode(path) >= 0; }

// The mask keeps the permission, set-id and sticky bits and drops the file type: 0100600 becomes
// 0600. Any failure of stat gives -1.
int TempConfigHome::Mode(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

config::Config FileSourceConfig(const std::string& base_url) {
  config::Config cfg = config::Defaults();
  cfg.BaseURL = base_url;
  cfg.KeySource = "file";
  return cfg;
}

config::Tokens TokensWith(const std::string& access, const std::string& refresh) {
  config::Tokens t;
  t.AccessToken = access;
  t.RefreshToken = refresh;
  t.TokenType = "Bearer";
  return t;
}

tui::Msg RunCmd(const tui::Cmd& cmd) { return cmd ? cmd() : tui::Msg(); }

}  // namespace zelvo::ui::testing
