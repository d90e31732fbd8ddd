// File descriptors, pipes and whole writes: the one owner every package uses.
//
//   auto pipe = MakePipe(O_NONBLOCK);
//   if (!pipe.ok()) return pipe.error();              // "pipe: too many open files"
//   if (int e = WriteAll(pipe->write.get(), "x")) ... ErrnoText(e)
//
// System calls interrupted by a signal are retried; an error is an errno value
// and reads the same wherever it is shown through ErrnoText.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo {

// ---- Descriptors -------------------------------------------------------------

// An owned file descriptor, closed on destruction; -1 means none.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.Release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes the descriptor held (if any) and holds `fd` instead.
  void Reset(int fd = -1);
  // Closes now and reports close's own error (0 or errno): after a write some
  // file systems report a failed write only here. EINTR counts as closed,
  // since on Linux the descriptor is gone and a retry could close another.
  int Close();

 private:
  int fd_ = -1;
};

// Both ends of a pipe.
struct Pipe {
  Fd read;
  Fd write;
};

// A pipe with both ends close-on-exec; `flags` may add O_NONBLOCK.
// Fails with "pipe: <reason>".
Result<Pipe> MakePipe(int flags = 0);

// Sets O_NONBLOCK on `fd`.
void SetNonBlocking(int fd);

// ---- Writes ----------------------------------------------------------------

// Writes all of `data` to `fd`: short writes continue, EINTR is retried, and a
// non-blocking descriptor that is full is waited on until it takes more.
// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data);

}  // namespace zelvo
