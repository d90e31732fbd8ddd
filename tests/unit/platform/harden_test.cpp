/*
 * Forks a child that loosens its core dump settings, calls ProtectSecretsInMemory and reports
 * through its exit code what is still open.
 */
#include "platform/harden.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelvo::platform {
namespace {

// In a child, so this test program keeps its own settings.
TEST(ProtectSecretsInMemory, LeavesNoCoreAndNoWayToAttach) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit before{};
    ::getrlimit(RLIMIT_CORE, &before);
    // Begins from settings the call has to change, so they cannot already be right by chance.
    const rlimit some{4096, before.rlim_max};
    ::setrlimit(RLIMIT_CORE, &some);
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    // Each check owns a bit, so failures add up: 6 means both dumpable and a core limit left.
    int code = 0;
    if (!ProtectSecretsInMemory().ok()) code |= 1;
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) code |= 2;
    rlimit after{};
    if (::getrlimit(RLIMIT_CORE, &after) != 0 || after.rlim_cur != 0 || after.rlim_max != 0) {
      code |= 4;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: failed, 2: still dumpable, 4: core size not 0";
}

}  // namespace
}  // namespace zelvo::platform
