#include "tui/widgets/text_edit.h"

#include <utf8proc.h>

#include "tui/ansi.h"
#include "util/text.h"

namespace zelvo::tui::textedit {
namespace {

size_t PrevRuneStart(std::string_view s, size_t i) {
  size_t k = i - 1;
  for (int n = 0; n < 3 && k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; ++n) --k;
  return k;
}

int BoundClass(char32_t cp) {
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(cp))->boundclass;
}

// Whether `cp` may belong to the same cluster as the code point `prev` before
// it. Errs towards "yes": the caller re-segments forwards from a point where
// this is false, which is always a cluster boundary.
bool MayJoin(char32_t prev, char32_t cp) {
  const int b = BoundClass(cp);
  const int p = BoundClass(prev);
  switch (b) {
    case UTF8PROC_BOUNDCLASS_EXTEND:
    case UTF8PROC_BOUNDCLASS_ZWJ:
    case UTF8PROC_BOUNDCLASS_SPACINGMARK:
    case UTF8PROC_BOUNDCLASS_E_MODIFIER:
    case UTF8PROC_BOUNDCLASS_V:
    case UTF8PROC_BOUNDCLASS_T:
      return true;
    default:
      break;
  }
  if (p == UTF8PROC_BOUNDCLASS_ZWJ || p == UTF8PROC_BOUNDCLASS_PREPEND) return true;
  if (p == UTF8PROC_BOUNDCLASS_L) return true;
  return p == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR && b == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
}

bool IsSpace(char c) { return c == ' '; }

}  // namespace

size_t ClusterAt(std::string_view s, size_t i, int* width) {
  return ansi::ClusterLength(s, i, width);
}

size_t NextCluster(std::string_view s, size_t i) {
  if (i >= s.size()) return s.size();
  int w;
  return i + ansi::ClusterLength(s, i, &w);
}

size_t PrevCluster(std::string_view s, size_t i) {
  if (i == 0) return 0;
  size_t j = PrevRuneStart(s, i);
  if (static_cast<unsigned char>(s[j]) < 0x80 && j > 0 &&
      static_cast<unsigned char>(s[j - 1]) < 0x80) {
    return j;  // ASCII after ASCII
  }
  // Walk back over code points that may extend a cluster, then segment forwards.
  for (int steps = 0; j > 0 && steps < 64; ++steps) {
    size_t len;
    const char32_t cp = DecodeRune(s, j, &len);
    const size_t k = PrevRuneStart(s, j);
    const char32_t prev = DecodeRune(s, k, &len);
    if (!MayJoin(prev, cp)) break;
    j = k;
  }
  size_t start = j;
  while (true) {
    const size_t next = NextCluster(s, start);
    if (next >= i) return start;
    start = next;
  }
}

size_t WordLeft(std::string_view s, size_t i) {
  while (i > 0 && IsSpace(s[i - 1])) --i;
  while (i > 0 && !IsSpace(s[i - 1])) i = PrevCluster(s, i);
  return i;
}

size_t WordRight(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  while (i < s.size() && !IsSpace(s[i])) i = NextCluster(s, i);
  return i;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

size_t RunePrefix(std::string_view s, size_t n) {
  size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == 0) return i;
      --n;
    }
  }
  return i;
}

bool IsTextKey(std::string_view key) {
  if (key.empty()) return false;
  bool ascii = true;
  for (size_t i = 0; i < key.size();) {
    size_t len;
    const char32_t cp = DecodeRune(key, i, &len);
    if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) return false;
    if (cp >= 0x80) ascii = false;
    i += len;
  }
  if (NextCluster(key, 0) == key.size()) return true;  // one character, as typed
  if (ascii) return false;                             // a key name
  for (std::string_view mod : {"ctrl+", "alt+", "shift+", "meta+", "super+"}) {
    if (HasPrefix(key, mod)) return false;
  }
  return true;  // several characters at once, e.g. from an input method
}

std::string Clean(std::string_view s, bool single_line, int tab_width) {
  std::string text;
  text.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    size_t special = i;  // the next CR or tab; what comes before it is kept as it is
    while (special < s.size() && s[special] != '\r' && s[special] != '\t') ++special;
    text.append(s.substr(i, special - i));
    i = special;
    if (i == s.size()) break;
    if (s[i] == '\r') {
      text += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      text.append(static_cast<size_t>(tab_width), ' ');
    }
  }
  std::string out = StripControl(text);
  if (!single_line) return out;
  size_t b = 0;
  size_t e = out.size();
  while (b < e && out[b] == '\n') ++b;
  while (e > b && out[e - 1] == '\n') --e;
  out = out.substr(b, e - b);
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  return out;
}

}  // namespace zelvo::tui::textedit
