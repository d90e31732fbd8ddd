/*
 * Works out per-user directories from environment variables, read afresh on each call; paths are
 * returned without checking that they exist. The state directory falls back through UserHomeDir
 * and so still works without $HOME, while the configuration directory then fails.
 */
#include "platform/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zelvo::platform {

namespace {

// Unset and empty both come back as "", so callers test only empty().
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

}  // namespace

Result<std::string> UserConfigDir() {
  if (std::string xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  if (std::string home = env("HOME"); !home.empty()) return home + "/.config";
  return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
}

Result<std::string> UserStateDir() {
  if (std::string xdg = env("XDG_STATE_HOME"); !xdg.empty() && xdg.front() == '/') return xdg;
  auto home = UserHomeDir();
  if (!home.ok()) return home.error();
  return *home + "/.local/state";
}

Result<std::string> UserHomeDir() {
  if (std::string home = env("HOME"); !home.empty()) return home;
  // getpwuid is not thread-safe; the reentrant form with its own buffer is.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  // ERANGE means the buffer was too small: it doubles until it reaches 1 MiB.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE &&
         buf.size() < (1U << 20)) {
    buf.resize(buf.size() * 2);
  }
  // pw_dir points into `buf`, so it is copied out before returning.
  if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return std::string(found->pw_dir);
  }
  return Error("$HOME is not defined and the user database names no home directory for uid " +
               std::to_string(::getuid()));
}

}  // namespace zelvo::platform
