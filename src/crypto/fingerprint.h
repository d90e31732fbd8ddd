// Fingerprint forms. A fingerprint as this program writes it is 40 upper-case
// hexadecimal characters without separators; its short form, shown in every
// text, is the last 8.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

// ---- Lenient forms: separators dropped, upper case, nothing checked -------------

// Spaces (U+0020) removed, upper case; colons and everything else kept. The
// form of a configured fingerprint or key ID (settings, command line, keyring).
//   FingerprintWithoutSpaces("ab:cd ef") -> "AB:CDEF"
std::string FingerprintWithoutSpaces(std::string_view text);

// Spaces and ':' removed, upper case. The form of a fingerprint or key ID
// handed to gpg or the service (claim, key exports).
//   FingerprintWithoutSeparators("ab:cd ef") -> "ABCDEF"
std::string FingerprintWithoutSeparators(std::string_view text);

// ---- Strict and short forms -------------------------------------------------------

// A typed or pasted fingerprint in the strict form: white space (Unicode) and
// ':' dropped, upper case, then exactly 40 hexadecimal characters or the
// error "fingerprint must be 40 hex characters".
//   NormalizeFingerprint("abcd ef01 ...") -> "ABCDEF01..."
Result<std::string> NormalizeFingerprint(std::string_view text);

// Spaces removed, upper case, the last 8 characters (all of a shorter text).
//   ShortFingerprint("0123 4567 89ab cdef") -> "89ABCDEF"
std::string ShortFingerprint(std::string_view text);

// A fingerprint as gpg prints it for a person to compare: ten groups of four,
// two spaces between the halves. Any text that is not a fingerprint comes
// back in its lenient form (spaces removed, upper case).
//   GroupedFingerprint("0123456789abcdef...") -> "0123 4567 89AB CDEF 0123  4567 ..."
std::string GroupedFingerprint(std::string_view text);

}  // namespace zelvo::crypto
