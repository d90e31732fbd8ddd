/*
 * Decodes, encodes and cleans UTF-8 text held in byte strings. DecodeRune is the base:
 * ToValidUTF8, strip, TrimUnicodeSpace, RuneCount and FirstRunes walk a string by adding the
 * length it reports, which is at least 1, so their loops end on malformed input too. A result of
 * U+FFFD with length 1 marks an invalid byte, while a U+FFFD really present in the text has length
 * 3. The functions share no state, and the trimming ones return views into the caller's bytes.
 */
#include "util/text.h"

#include <cstdint>

namespace zelvo {

// The caller must keep i below s.size(). The length is set to 1 first, so a failed decode skips
// one byte and the next call tries again at the byte after it.
char32_t DecodeRune(std::string_view s, size_t i, size_t* len) {
  constexpr char32_t kBad = 0xFFFD;
  *len = 1;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  // The mask keeps the payload bits, and min is the smallest value that needs this many bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return kBad;
  }
  if (i + n > s.size()) return kBad;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kBad;
    // Six payload bits join per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Well-formed bits can still be invalid: E0 80 80 gives 0, below min 0x800; F4 90 80 80 gives
  // 0x110000, past the last code point; ED A0 80 gives the surrogate 0xD800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  *len = n;
  return cp;
}

// Surrogates and values above 0x10FFFF are not checked for, so the caller must pass a valid code
// point.
void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      // ASCII, copied a run at a time.
      size_t end = i + 1;
      while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
      out.append(s.substr(i, end - i));
      i = end;
      continue;
    }
    size_t n;
    char32_t cp = DecodeRune(s, i, &n);
    // The length test lets a genuine U+FFFD take the copying branch with its three bytes.
    if (cp == 0xFFFD && n == 1) {
      AppendRune(out, cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

namespace {

// Shared body of StripControl and StripControlOneLine, which differ in what a line feed or tab
// becomes.
std::string strip(std::string_view s, bool one_line) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // Printable ASCII, most of any text, is copied a run at a time.
    size_t run = i;
    while (run < s.size() && static_cast<unsigned char>(s[run]) >= 0x20 &&
           static_cast<unsigned char>(s[run]) < 0x7F) {
      ++run;
    }
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    size_t n;
    char32_t cp = DecodeRune(s, i, &n);
    // Line feed and tab are control runes too, so they must be tested before the branch that drops
    // those.
    if (cp == '\n' || cp == '\t') {
      out += one_line ? ' ' : static_cast<char>(cp);
    } else if (IsControlRune(cp) || IsBidiControl(cp)) {
      // dropped
    } else if (cp == 0xFFFD && n == 1) {
      AppendRune(out, cp);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace

std::string StripControl(std::string_view s) { return strip(s, false); }
std::string StripControlOneLine(std::string_view s) { return strip(s, true); }

std::string DrawnText(std::string_view s) {
  // StripControl drops a carriage return, which would join the lines around a lone one. Returns
  // are therefore turned into line feeds first: "a\r\nb\rc" becomes "a\nb\nc".
  if (s.find('\r') == std::string_view::npos) return StripControl(s);
  std::string lines;
  lines.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      lines += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      lines += s[i];
    }
  }
  return StripControl(lines);
}

std::string_view TrimSpace(std::string_view s) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool IsUnicodeSpace(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view TrimUnicodeSpace(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    size_t n;
    if (!IsUnicodeSpace(DecodeRune(s, 0, &n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // The last rune starts at the last byte that is not a continuation byte.
    size_t start = s.size() - 1;
    // Steps back at most three bytes, since a sequence has at most four.
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t n;
    const char32_t cp = DecodeRune(s, start, &n);
    // The decoded rune must reach exactly to the end. With the bytes 20 80 the walk stops at the
    // space, whose length 1 leaves the stray 80 over, so trimming ends there.
    if (start + n != s.size() || !IsUnicodeSpace(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string ByteSize(size_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  // Tenths, rounded half up, in whole numbers: no floating point to print.
  const bool mebi = bytes >= 1024 * 1024 - 51;  // would round to 1024.0 KiB
  const uint64_t unit = mebi ? 1024 * 1024 : 1024;
  // Adding half a unit before dividing rounds: 1234 bytes gives (12340 + 512) / 1024 = 12, printed
  // as "1.2 KiB".
  const uint64_t tenths = (static_cast<uint64_t>(bytes) * 10 + unit / 2) / unit;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + (mebi ? " MiB" : " KiB");
}

// substr clamps the length, so a string shorter than the prefix compares unequal. HasSuffix needs
// its size check because the subtraction would wrap around.
bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    size_t len = 1;
    DecodeRune(s, i, &len);
    i += len;
  }
  return n;
}

// Stops between code points, so a valid multi-byte sequence is not cut in half.
std::string FirstRunes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) {
    size_t len = 1;
    DecodeRune(s, i, &len);
    i += len;
  }
  return std::string(s.substr(0, i));
}

}  // namespace zelvo
