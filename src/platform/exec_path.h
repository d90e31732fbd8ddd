// Executable search on PATH.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::platform {

// The path of the first executable regular file called `name` in the
// absolute directories of PATH, or empty. Empty and relative entries (and an
// unset PATH) search nothing. A name holding a '/' is checked as given.
std::string LookPath(std::string_view name);

}  // namespace zelvo::platform
