// Fingerprint forms. A fingerprint as this program writes it is 40 upper-case
// hexadecimal characters without separators; its short form, shown in every
// text, is the last 8.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

// A typed or pasted fingerprint in the strict form: white space (Unicode) and
// ':' dropped, upper case, then exactly 40 hexadecimal characters or the
// error "fingerprint must be 40 hex characters".
//   NormalizeFingerprint("abcd ef01 ...") -> "ABCDEF01..."
Result<std::string> NormalizeFingerprint(std::string_view text);

// Spaces removed, upper case, the last 8 characters (all of a shorter text).
//   ShortFingerprint("0123 4567 89ab cdef") -> "89ABCDEF"
std::string ShortFingerprint(std::string_view text);

}  // namespace zelvo::crypto
