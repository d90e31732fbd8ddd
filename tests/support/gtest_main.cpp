// The main of every test program. GoogleTest's own main exits with 0 when a
// test skipped itself, so CTest would count the program as passed; this one
// exits with ZELVO_TEST_SKIPPED_EXIT when some test was skipped and none
// failed, which CTest reports as a skipped test (SKIP_RETURN_CODE in
// cmake/Zelvo.cmake). A failure still fails the program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  if (const int failed = RUN_ALL_TESTS(); failed != 0) return failed;
  return testing::UnitTest::GetInstance()->skipped_test_count() > 0 ? ZELVO_TEST_SKIPPED_EXIT : 0;
}
