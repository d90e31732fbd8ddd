// Where the system's gpg lives, and the process-wide switch that hides it.
//
// One location cache and one off switch for the whole process, behind a
// reader-writer lock. Every part that runs or offers GnuPG asks here first.
#pragma once

#include <string>

namespace zelvo::crypto {

// Stores the off switch and empties the location cache, so the next lookup
// searches again. Safe from any thread.
void SetGPGDisabled(bool disabled);

// True when gpgPath() names an executable.
bool GPGAvailable();

// The location of gpg, or empty when switched off or not found. A found
// location is reused; a failed search is repeated on the next call, so a gpg
// installed while the program runs is found.
std::string gpgPath();

}  // namespace zelvo::crypto
