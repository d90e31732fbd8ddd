#include "platform/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "util/errno_text.h"
#include "util/fd.h"

namespace zelvo::platform {

namespace {

std::mutex hook_mu;
std::function<int(std::string_view)>& hookSlot() {
  static std::function<int(std::string_view)> hook;
  return hook;
}

// The injected errno for `step`, or 0.
int injected(std::string_view step) {
  std::lock_guard<std::mutex> lock(hook_mu);
  const auto& hook = hookSlot();
  return hook ? hook(step) : 0;
}

Error sysError(std::string op, std::string path, int code) {
  std::string text = op + " " + path + ": " + ErrnoText(code);
  return Error::WithPayload(std::move(text), SysError{std::move(op), std::move(path), code});
}

template <typename F>
auto retryEINTR(F f) {
  decltype(f()) rc;
  do {
    rc = f();
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The directory part of `path` ("." when it has none) and the last element.
std::pair<std::string, std::string> splitPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Follows a chain of symbolic links to the path that is finally written. A
// link pointing at a missing file resolves to that missing file, which the
// write then creates, as writing through the link would.
Result<std::string> resolveLinksImpl(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return p;
      return sysError("lstat", p, errno);
    }
    if (!S_ISLNK(st.st_mode)) return p;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) return sysError("readlink", p, errno);
    target.resize(static_cast<size_t>(n));
    if (!target.starts_with('/')) target.insert(0, splitPath(p).first + '/');
    p = std::move(target);
  }
  return sysError("open", path, ELOOP);
}

Status writeAll(int fd, std::string_view data, const std::string& path) {
  if (data.empty()) return Ok();
  if (int e = injected("write")) return sysError("write", path, e);
  if (int e = WriteAll(fd, data)) return sysError("write", path, e);
  return Ok();
}

Status syncDir(const std::string& dir) {
  if (int e = injected("syncdir")) return sysError("sync", dir, e);
  Fd fd(retryEINTR([&] { return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (!fd) return sysError("open", dir, errno);
  // Some file systems cannot flush a directory; the rename is then as durable as they allow.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    return sysError("sync", dir, errno);
  }
  return Ok();
}

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // mkostemp's XXXXXX

}  // namespace

Result<std::string> ResolveLinks(const std::string& path) { return resolveLinksImpl(path); }

void RemoveStaleTempFiles(const std::string& path) {
  const auto [dir, base] = splitPath(path);
  const std::string prefix = "." + base + std::string(kTempInfix);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() == prefix.size() + kTempSuffixLength && name.starts_with(prefix)) {
      stale.emplace_back(name);
    }
  }
  ::closedir(d);
  for (const auto& name : stale) {
    std::string p = dir;
    p += '/';
    p += name;
    // A write in progress holds a lock on its file; a dead writer's lock is gone.
    Fd fd(retryEINTR(
        [&] { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); }));
    if (!fd) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(p.c_str());
  }
}

bool IsNotExist(const Error& err) {
  const SysError* e = As<SysError>(err);
  return e != nullptr && e->code == ENOENT;
}

Result<std::string> ReadFile(const std::string& path) {
  Fd fd(retryEINTR([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!fd) return sysError("open", path, errno);
  std::string out;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[16384];
  for (;;) {
    ssize_t n = retryEINTR([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (n < 0) return sysError("read", path, errno);
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode,
                       ModePolicy policy) {
  auto resolved = resolveLinksImpl(path);
  if (!resolved.ok()) return resolved.error();
  const std::string& target = *resolved;

  mode_t final_mode = mode;
  bool exists = false;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return sysError("open", target, EISDIR);
    exists = true;
    if (policy == ModePolicy::kKeepExisting) final_mode = st.st_mode & 07777;
    // Replacing needs only the directory's permission, but a file this
    // process may not write must not change through it either.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
      return sysError("open", target, errno);
    }
  } else if (errno != ENOENT) {
    return sysError("stat", target, errno);
  }

  RemoveStaleTempFiles(target);
  const auto [dir, base] = splitPath(target);
  std::string tmp = dir + "/." + base + std::string(kTempInfix) + "XXXXXX";
  if (int e = injected("create")) return sysError("open", tmp, e);
  Fd fd(retryEINTR([&] { return ::mkostemp(tmp.data(), O_CLOEXEC); }));
  if (!fd) return sysError("open", tmp, errno);

  // From here on every failure removes the temporary file; the target is untouched.
  auto fail = [&](Error err) -> Status {
    fd.Close();
    ::unlink(tmp.c_str());
    return err;
  };
  // A lock held through a descriptor of its own until the file is renamed
  // (closing `fd` before the rename would drop it): a cleaner of stale files
  // leaves a live write alone.
  Fd lock_fd(retryEINTR([&] { return ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (lock_fd) (void)::flock(lock_fd.get(), LOCK_EX | LOCK_NB);
  // The owner and group of the file being replaced stay (root writing a
  // user's file must not give it to root); then the mode, as chown may clear
  // set-id bits. mkostemp creates the file with 0600; fchmod also sets modes
  // the umask would cut.
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    if (int e = injected("chown")) return fail(sysError("chown", tmp, e));
    if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0) return fail(sysError("chown", tmp, errno));
  }
  if (::fchmod(fd.get(), final_mode) != 0) return fail(sysError("chmod", tmp, errno));
  if (Status s = writeAll(fd.get(), data, tmp); !s.ok()) return fail(s.error());
  if (int e = injected("fsync")) return fail(sysError("sync", tmp, e));
  if (::fsync(fd.get()) != 0) return fail(sysError("sync", tmp, errno));
  if (int e = injected("close")) return fail(sysError("close", tmp, e));
  if (int e = fd.Close()) return fail(sysError("close", tmp, e));
  if (int e = injected("rename")) return fail(sysError("rename", tmp + " " + target, e));
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    return fail(sysError("rename", tmp + " " + target, errno));
  }
  return syncDir(dir);
}

Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? Ok() : Status(sysError("mkdir", path, ENOTDIR));
  }
  // Create the parent first; trailing slashes belong to this element.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto [parent, base] = splitPath(trimmed);
  if (parent != trimmed && parent != "." && !base.empty()) {
    if (Status s = MkdirAll(parent, mode); !s.ok()) return s;
  }
  if (::mkdir(trimmed.c_str(), mode) != 0) {
    int e = errno;
    // Someone else may have made it meanwhile.
    if (::lstat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return sysError("mkdir", path, e);
  }
  return Ok();
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return sysError("remove", path, errno);
  return Ok();
}

void SetWriteFaultForTest(std::function<int(std::string_view step)> hook) {
  std::lock_guard<std::mutex> lock(hook_mu);
  hookSlot() = std::move(hook);
}

}  // namespace zelvo::platform
