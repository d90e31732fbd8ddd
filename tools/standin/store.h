// Whole-file reads and crash-safe whole-file writes for the state file.
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace zelvo::standin {

// The file's content; nullopt when it does not exist.
Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

// Replaces `path` with `data` so that a crash leaves either the old or the new
// content: a temporary file in the same directory is written, flushed to disk
// and renamed over the target, then the directory is flushed. Mode 0600.
Status WriteFileAtomic(const std::string& path, const std::string& data);

}  // namespace zelvo::standin
