#include "crypto/gpg_path.h"

#include <array>
#include <mutex>
#include <shared_mutex>

#include "platform/exec_path.h"

namespace zelvo::crypto {

namespace {

struct Locator {
  std::shared_mutex mu;
  bool disabled = false;
  std::string cached;
};

Locator& locator() {
  static Locator l;
  return l;
}

// Windows names first, as on every platform: the search order is part of the contract.
constexpr std::array<const char*, 4> kNames = {"gpg.exe", "gpg", "gpg2.exe", "gpg2"};

}  // namespace

void SetGPGDisabled(bool disabled) {
  auto& l = locator();
  std::unique_lock lock(l.mu);
  l.disabled = disabled;
  l.cached.clear();
}

std::string gpgPath() {
  auto& l = locator();
  {
    std::shared_lock lock(l.mu);
    if (l.disabled) return {};
    if (!l.cached.empty()) return l.cached;
  }
  std::string found;
  for (const char* name : kNames) {
    found = platform::LookPath(name);
    if (!found.empty()) break;
  }
  std::unique_lock lock(l.mu);
  // A switch-off that raced with the search wins.
  if (l.disabled) return {};
  l.cached = found;
  return found;
}

bool GPGAvailable() { return !gpgPath().empty(); }

}  // namespace zelvo::crypto
