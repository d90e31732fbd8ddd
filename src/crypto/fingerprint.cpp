/*
 * Converts fingerprints between typed, stored and displayed forms. The lenient forms share one
 * pass that decodes a code point, drops it or appends its upper case; the strict form adds the
 * length and digit checks, and grouping builds on it, falling back to a lenient form when they
 * fail.
 */
#include "crypto/fingerprint.h"

#include <utf8proc.h>

#include "crypto/upper.h"
#include "util/text.h"

namespace zelvo::crypto {

namespace {

constexpr std::size_t kFingerprintLength = 40;
constexpr std::size_t kShortLength = 8;

char32_t toUpper(char32_t cp) {
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string ToUpperDropping(std::string_view text, std::u32string_view drop) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    char32_t cp = DecodeRune(text, i, &n);
    i += n;
    // Matched before upper-casing, so `drop` must list characters as they appear in the input.
    if (drop.find(cp) != std::u32string_view::npos) continue;
    AppendRune(out, toUpper(cp));
  }
  return out;
}

std::string FingerprintWithoutSpaces(std::string_view text) { return ToUpperDropping(text, U" "); }

std::string FingerprintWithoutSeparators(std::string_view text) {
  return ToUpperDropping(text, U" :");
}

Result<std::string> NormalizeFingerprint(std::string_view text) {
  std::string out;
  out.reserve(kFingerprintLength);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n;
    char32_t cp = DecodeRune(text, i, &n);
    i += n;
    if (cp == ':' || IsUnicodeSpace(cp)) continue;
    AppendRune(out, toUpper(cp));
  }
  // The length is in bytes, so the digit check is also what refuses multi-byte characters that
  // happen to add up to 40.
  bool ok = out.size() == kFingerprintLength;
  for (char c : out) ok = ok && isUpperHex(c);
  if (!ok) return Error("fingerprint must be 40 hex characters");
  return out;
}

std::string ShortFingerprint(std::string_view text) {
  std::string s = FingerprintWithoutSpaces(text);
  if (s.size() >= kShortLength) return s.substr(s.size() - kShortLength);
  return s;
}

std::string GroupedFingerprint(std::string_view text) {
  auto fp = NormalizeFingerprint(text);
  if (!fp) return FingerprintWithoutSpaces(text);
  std::string out;
  for (std::size_t i = 0; i < fp->size(); i += 4) {
    // No separator precedes the first group; at i = 20 the second half starts and gets two spaces,
    // making 50 characters in all.
    if (i > 0) out += i == kFingerprintLength / 2 ? "  " : " ";
    out += fp->substr(i, 4);
  }
  return out;
}

}  // namespace zelvo::crypto
