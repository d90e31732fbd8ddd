// Whole-file reads for the stand-in's state and key files.
#pragma once

#include <optional>
#include <string>

#include "util/result.h"

namespace zelvo::standin {

// The file's content; nullopt when it does not exist.
Result<std::optional<std::string>> ReadFileIfExists(const std::string& path);

}  // namespace zelvo::standin
