// The text of a system error number, in one wording for the whole program.
//
//   ErrnoText(ENOENT)  → "no such file or directory"
//   "open " + path + ": " + ErrnoText(errno)
//
// Lower case, so it reads as the tail of a message ("open x: permission
// denied") wherever it is shown: settings, key files, child processes, the
// clipboard and the terminal all say the same for the same failure.
#pragma once

#include <string>

namespace zelvo {

std::string ErrnoText(int code);

}  // namespace zelvo
