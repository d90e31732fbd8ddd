// The user's home, configuration and state directories.
#pragma once

#include <string>

#include "util/result.h"

namespace zelvo::platform {

// The user's configuration directory: $XDG_CONFIG_HOME when it is set to an
// absolute path (a relative one is invalid by the XDG rules and ignored),
// otherwise $HOME/.config. An error when neither names a directory.
Result<std::string> UserConfigDir();

// The user's state directory: $XDG_STATE_HOME when it is set to an absolute
// path, otherwise the home directory (UserHomeDir) joined with ".local/state".
Result<std::string> UserStateDir();

// The user's home directory: $HOME, otherwise the home directory of the
// user database entry for the real user id.
Result<std::string> UserHomeDir();

}  // namespace zelvo::platform
