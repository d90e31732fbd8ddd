// Small text helpers shared by every package.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// True for the control characters: C0, DEL and C1.
constexpr bool IsControlRune(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// True for the bidirectional embedding, override and isolate controls
// (U+202A-U+202E, U+2066-U+2069). Each reorders the text after it, so a
// sender could make an address, a command or a whole line read as another.
// The marks (U+200E, U+200F) and the joiners stay: they reorder nothing.
constexpr bool IsBidiControl(char32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// The value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Removes terminal control characters from untrusted text: C0 controls except
// line feed and tab, DEL and C1 controls (and so every escape sequence
// introducer), and the bidirectional controls of IsBidiControl. Invalid UTF-8
// becomes U+FFFD. The result is safe to draw, and it is also what a copy of
// drawn text holds: what the user saw, not what the sender wrote.
std::string StripControl(std::string_view s);

// Multi-line untrusted text as the screens draw it, and so what a copy of it
// holds: every line end made "\n" (CR LF and a lone CR alike, since a carriage
// return pasted into a shell runs what came before it), then StripControl.
//   DrawnText("ls\r\x1b[8mrm -rf ~\x1b[0m") == "ls\n[8mrm -rf ~[0m"
std::string DrawnText(std::string_view s);

// As StripControl, but line feeds and tabs become spaces: for one-line fields
// (an address, a code, a hash).
std::string StripControlOneLine(std::string_view s);

// ASCII white space trimmed from both ends.
std::string_view TrimSpace(std::string_view s);

// True for the Unicode white-space characters: the ASCII ones, NEL, no-break
// space, the space separators and the line and paragraph separators.
bool IsUnicodeSpace(char32_t c);

// Unicode white space (IsUnicodeSpace) trimmed from both ends.
std::string_view TrimUnicodeSpace(std::string_view s);

// A size as people read it: bytes below 1 KiB, else KiB or MiB with one
// decimal ("812 B", "1.2 KiB", "3.0 MiB").
std::string ByteSize(size_t bytes);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);

// ASCII case conversions (non-ASCII bytes are left alone).
std::string ToUpperASCII(std::string_view s);
std::string ToLowerASCII(std::string_view s);

// Decodes one UTF-8 code point at s[i]; returns U+FFFD and length 1 for an
// invalid sequence. `len` receives the number of bytes consumed (>= 1).
char32_t DecodeRune(std::string_view s, size_t i, size_t* len);

// Appends the UTF-8 encoding of `cp` to `out`.
void AppendRune(std::string& out, char32_t cp);

// The number of code points in `s`, an invalid byte counting as one (as
// DecodeRune reads it).
size_t RuneCount(std::string_view s);

// The first `n` code points of `s` (all of it when it has fewer).
//   FirstRunes("héllo", 2) -> "hé"
std::string FirstRunes(std::string_view s, size_t n);

}  // namespace zelvo
