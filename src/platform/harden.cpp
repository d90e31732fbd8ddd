/*
 * Shuts off core dumps in two independent ways, a resource limit and the kernel's dumpable flag.
 */
#include "platform/harden.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <optional>
#include <string>

#include "util/errno_text.h"

namespace zelvo::platform {

namespace {

Error sysError(const char* op, int err) { return Error(std::string(op) + ": " + ErrnoText(err)); }

}  // namespace

Status ProtectSecretsInMemory() {
  // Both steps are tried; the first failure is reported.
  std::optional<Error> failure;
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) failure = sysError("core size limit", errno);
  // The call comes before `!failure` in the test, so it runs even after a failed setrlimit.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 && !failure) {
    failure = sysError("non-dumpable", errno);
  }
  if (failure) return *failure;
  return Ok();
}

}  // namespace zelvo::platform
