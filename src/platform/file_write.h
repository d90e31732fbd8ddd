// Whole-file reads and crash-safe whole-file writes with permission modes.
//
// Errors read like the system's: "open /home/u/.config/x.json: permission denied".
// Each carries a SysError payload, so callers can tell "does not exist" apart:
//
//   auto bytes = ReadFile(path);
//   if (!bytes.ok() && IsNotExist(bytes.error())) { ...use defaults... }
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::platform {

// The payload of every error from this header: the operation, its path and errno.
struct SysError {
  std::string op;  // "open", "read", "write", "fsync", "rename", "mkdir", "remove", ...
  std::string path;
  int code = 0;  // errno
};

// True when `err` (or a cause) is a SysError for a missing file or directory.
bool IsNotExist(const Error& err);

// The whole content of the file at `path`.
Result<std::string> ReadFile(const std::string& path);

// How WriteFileAtomic picks the mode of the file it leaves behind.
enum class ModePolicy {
  kKeepExisting,  // an existing file keeps its mode; a new one gets `mode`
  kForce,         // the file ends with `mode` whatever an older copy had
};

// The path a write to `path` lands on: the end of its chain of symbolic
// links (possibly a file that does not exist yet), or `path` itself.
Result<std::string> ResolveLinks(const std::string& path);

// Removes the temporary files that writes of `path` (a resolved path) left
// behind when the writing process died: ".<name>.tmp-XXXXXX" beside it, unless
// a live write still holds one. Failures are ignored.
void RemoveStaleTempFiles(const std::string& path);

// Replaces the file at `path` with `data` so that a crash or a full disk
// leaves either the old content or the new, never a mix: the bytes go to a
// temporary file in the same directory, are flushed to disk, and the temporary
// file is renamed over the target; then the directory is flushed too. When
// `path` is a symbolic link the link stays and the file it points to (the end
// of the chain) is replaced. On failure the temporary file is removed and the
// old file is untouched.
//
// As an in-place write would, it fails when the existing file is not
// writable for this process, and the new file keeps the old one's owner and
// group (fails when they cannot be kept). Stale temporary files of earlier,
// killed writes of the same file are removed first.
Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode,
                       ModePolicy policy = ModePolicy::kKeepExisting);

// Creates `path` and its missing parents with `mode` (an existing directory is
// fine; an existing non-directory is an error).
Status MkdirAll(const std::string& path, mode_t mode);

// Removes the file at `path`. A missing file is an error that IsNotExist accepts.
Status RemoveFile(const std::string& path);

// Test seam for error paths. Before each step of WriteFileAtomic ("create",
// "chown" (only when the owner differs), "write", "fsync", "close", "rename",
// "syncdir") the hook is asked; a non-zero
// errno makes that step fail as if the system call had returned it. An empty
// function removes the hook.
void SetWriteFaultForTest(std::function<int(std::string_view step)> hook);

}  // namespace zelvo::platform
