// A fresh directory for one test, removed with everything in it when the
// object goes out of scope.
//
//   testutil::TempDir tmp("zelvo-config");        // $TMPDIR/zelvo-config-XXXXXX
//   std::ofstream(tmp.File("config.json")) << "{}";
//
// Removal also gets through directories a test left without permissions
// (a test of an unreadable or unwritable directory needs no cleanup of its own).
// When no directory can be made the constructor throws std::runtime_error: a
// test then fails with the reason, a benchmark program stops.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvo::testutil {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zelvo-test") {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" +
                       std::string(prefix) + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
    }
    path_ = tmpl;
  }
  ~TempDir() {
    grantAll(path_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory.
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The path of `name` inside it.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  // Gives the owner every permission on `dir` and the directories below it,
  // so that their content can be removed. Links are not followed.
  static void grantAll(const std::filesystem::path& dir) {
    ::chmod(dir.c_str(), 0700);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) grantAll(it->path());
    }
  }

  std::filesystem::path path_;
};

}  // namespace zelvo::testutil
