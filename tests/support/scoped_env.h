// An environment variable set (or removed) for the lifetime of a test, and
// put back as it was afterwards: the environment is process-wide, and a test
// that stops at a failed ASSERT must not leave it changed for the next one.
//
//   testutil::ScopedEnv path("PATH", fake_bin);     // set
//   testutil::ScopedEnv no_tz("TZ", std::nullopt);  // removed
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace zelvo::testutil {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zelvo::testutil
