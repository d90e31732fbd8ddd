/*
 * Checks the descriptor owner, the pipe factory, the blocking-style write and the errno wording
 * against the real kernel. Ownership is followed through moves, Close and Release by asking fcntl
 * whether the raw number is still open. The write tests use real pipes, one drained by a second
 * thread, so waiting and end of file happen as they would in use.
 */
#include "util/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "util/errno_text.h"

namespace zelvo {
namespace {

// F_GETFD has no side effects and fails on a number that is not open, which makes it a cheap
// probe.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, OwnershipMovesAndEndsInOneClose) {
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  const int raw = pipe->read.get();

  Fd moved = std::move(pipe->read);
  EXPECT_FALSE(pipe->read);
  EXPECT_EQ(moved.get(), raw);

  Fd other = std::move(pipe->write);
  const int other_raw = other.get();
  other = std::move(moved);  // the descriptor held before is closed
  EXPECT_FALSE(isOpen(other_raw));
  EXPECT_TRUE(isOpen(raw));

  EXPECT_EQ(other.Close(), 0);
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(other.Close(), 0) << "closing twice is harmless";

  Fd kept(::dup(0));
  const int released = kept.Release();
  { Fd gone = std::move(kept); }
  EXPECT_TRUE(isOpen(released)) << "a released descriptor is the caller's";
  ::close(released);
}

TEST(Fd, PipesAreCloseOnExecAndNonBlockingOnRequest) {
  struct Case {
    const char* name;
    int flags;
    bool non_blocking;
  };
  const Case cases[] = {{"blocking", 0, false}, {"non-blocking", O_NONBLOCK, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pipe = MakePipe(c.flags);
    ASSERT_TRUE(pipe.ok());
    for (int fd : {pipe->read.get(), pipe->write.get()}) {
      // FD_CLOEXEC is a descriptor flag read with F_GETFD, while O_NONBLOCK is a file status flag
      // read with F_GETFL, hence two calls.
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, c.non_blocking);
    }
  }
}

TEST(WriteAll, WaitsOutAFullNonBlockingDescriptor) {
  // Far more than a pipe holds: the writer must wait for the reader, not fail
  // with EAGAIN or stop after a short write.
  auto pipe = MakePipe(O_NONBLOCK);
  ASSERT_TRUE(pipe.ok());
  const std::string data(1 << 20, 'x');
  std::string got;
  // The reader clears O_NONBLOCK on its own end first, otherwise an empty pipe would end its loop
  // with EAGAIN. The write end has separate status flags and stays non-blocking.
  std::thread reader([&] {
    ::fcntl(pipe->read.get(), F_SETFL, 0);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipe->read.get(), buf, sizeof buf)) > 0) got.append(buf, n);
  });
  // EXPECT, not ASSERT: returning here with the thread still joinable would terminate the process.
  EXPECT_EQ(WriteAll(pipe->write.get(), data), 0);
  // Closing the write end gives the reader its end of file. It must come before join, or both
  // sides wait forever.
  pipe->write.Reset();
  reader.join();
  EXPECT_EQ(got.size(), data.size());
}

TEST(WriteAll, ReportsTheFailingErrno) {
  auto pipe = MakePipe();
  ASSERT_TRUE(pipe.ok());
  EXPECT_EQ(WriteAll(pipe->read.get(), "x"), EBADF) << "the read end takes no writes";
  EXPECT_EQ(WriteAll(pipe->read.get(), ""), 0) << "nothing to write is no write";
}

TEST(ErrnoText, OneLowerCaseWordingForEveryCaller) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {{ENOENT, "no such file or directory"},
                        {EACCES, "permission denied"},
                        {EISDIR, "is a directory"},
                        {EPIPE, "broken pipe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrnoText(c.code), c.text);
  }
}

}  // namespace
}  // namespace zelvo
