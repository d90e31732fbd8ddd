#include "tui/width.h"

#include <utf8proc.h>

#include <algorithm>

#include "tui/ansi.h"
#include "util/text.h"

namespace zelvo::tui {
namespace ansi {

namespace {

// Length of the CSI sequence at s[i] ("ESC ["): parameters and intermediates,
// then a final byte. A byte that fits none ends the sequence before it so the
// text after it is not swallowed. Styled lines are mostly these, so the width
// loop calls this directly.
inline size_t CsiLength(std::string_view s, size_t i) {
  const size_t n = s.size();
  for (size_t j = i + 2; j < n; ++j) {
    const auto b = static_cast<unsigned char>(s[j]);
    if (b >= 0x40 && b <= 0x7e) return j + 1 - i;
    if (b < 0x20 || b > 0x3f) return j - i;
  }
  return n - i;
}

}  // namespace

size_t EscapeLength(std::string_view s, size_t i) {
  const size_t n = s.size();
  if (i + 1 >= n) return n - i;
  const auto c = static_cast<unsigned char>(s[i + 1]);
  size_t j = i + 2;
  if (c == '[') return CsiLength(s, i);
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
    while (j < n) {
      if (s[j] == '\a') return j + 1 - i;
      if (s[j] == kEsc) return (j + 1 < n && s[j + 1] == '\\') ? j + 2 - i : j - i;
      ++j;
    }
    return n - i;
  }
  if (c >= 0x20 && c <= 0x2f) {
    while (j < n && static_cast<unsigned char>(s[j]) >= 0x20 &&
           static_cast<unsigned char>(s[j]) <= 0x2f) {
      ++j;
    }
    return (j < n && static_cast<unsigned char>(s[j]) >= 0x30 &&
            static_cast<unsigned char>(s[j]) <= 0x7e)
               ? j + 1 - i
               : j - i;
  }
  if (c < 0x20 || c == 0x7f) return 1;  // ESC before a control: the ESC alone
  return 2;
}

namespace {

bool IsRegionalIndicator(utf8proc_int32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }

// The cells of `cp` on its own, from its Unicode properties.
int CodepointWidth(utf8proc_int32_t cp, const utf8proc_property_t& prop) {
  if (IsControlRune(static_cast<char32_t>(cp))) return 0;
  return static_cast<int>(prop.charwidth);
}

// Whether a cluster surely ends between `prev` (its first character) and
// the character whose text starts `rest`, without the full rules: before
// ASCII unless `prev` is a prefix sign, and between two characters of the
// plain class. Anything else is left to utf8proc.
bool PlainBreak(const utf8proc_property_t& prev, std::string_view rest) {
  if (static_cast<unsigned char>(rest[0]) < 0x80) {
    return prev.boundclass != UTF8PROC_BOUNDCLASS_PREPEND;
  }
  if (prev.boundclass != UTF8PROC_BOUNDCLASS_OTHER) return false;
  size_t len;
  const auto cp = static_cast<utf8proc_int32_t>(DecodeRune(rest, 0, &len));
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_OTHER;
}

}  // namespace

size_t ClusterLength(std::string_view s, size_t i, int* width) {
  const size_t n = s.size();
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    // ASCII followed by ASCII (or nothing) is a cluster of its own; this is
    // the common case and skips the Unicode tables.
    if (i + 1 >= n || static_cast<unsigned char>(s[i + 1]) < 0x80) {
      *width = (b0 >= 0x20 && b0 < 0x7f) ? 1 : 0;
      return 1;
    }
  }
  size_t len;
  auto prev = static_cast<utf8proc_int32_t>(DecodeRune(s, i, &len));
  // A control character never joins a cluster (CR LF aside, which lines never hold).
  if (prev < 0x20 || prev == 0x7f) {
    *width = 0;
    return len;
  }
  const utf8proc_property_t& first = *utf8proc_get_property(prev);
  int w = CodepointWidth(prev, first);
  size_t j = i + len;
  if (j >= n || s[j] == kEsc || s[j] == '\n' || PlainBreak(first, s.substr(j))) {
    *width = w;
    return len;
  }
  const bool first_ri = IsRegionalIndicator(prev);
  utf8proc_int32_t state = 0;
  while (j < n && s[j] != kEsc && s[j] != '\n') {
    const auto cp = static_cast<utf8proc_int32_t>(DecodeRune(s, j, &len));
    if (cp < 0x20 || cp == 0x7f) break;
    if (utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    if (cp == 0xFE0F && w == 1) w = 2;               // emoji presentation selector
    if (first_ri && IsRegionalIndicator(cp)) w = 2;  // a flag
    prev = cp;
    j += len;
  }
  *width = w;
  return j - i;
}

bool IsSGR(std::string_view seq) {
  return seq.size() >= 3 && seq[0] == kEsc && seq[1] == '[' && seq.back() == 'm';
}

bool IsSGRReset(std::string_view seq) { return seq == "\x1b[0m" || seq == "\x1b[m"; }

std::string ZoneStart(int n) { return "\x1b[" + std::to_string(n) + "z"; }
std::string ZoneEnd(int n) { return "\x1b[" + std::to_string(n) + ";1z"; }

bool ParseZoneMarker(std::string_view seq, int* n, bool* end) {
  if (seq.size() < 4 || seq[0] != kEsc || seq[1] != '[' || seq.back() != 'z') return false;
  std::string_view body = seq.substr(2, seq.size() - 3);
  *end = false;
  if (body.size() > 2 && body.substr(body.size() - 2) == ";1") {
    *end = true;
    body.remove_suffix(2);
  }
  if (body.empty() || body.size() > 9) return false;
  int v = 0;
  for (char c : body) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *n = v;
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

int LineWidth(std::string_view line) {
  int total = 0;
  const size_t n = line.size();
  size_t i = 0;
  while (i < n) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == static_cast<unsigned char>(kEsc)) {
      i += (i + 1 < n && line[i + 1] == '[') ? CsiLength(line, i) : EscapeLength(line, i);
    } else if (b >= 0x20 && b < 0x7f &&
               (i + 1 >= n || static_cast<unsigned char>(line[i + 1]) < 0x80)) {
      ++total;
      ++i;
    } else {
      int w;
      i += ClusterLength(line, i, &w);
      total += w;
    }
  }
  return total;
}

void AppendSpaces(std::string& out, int n, std::string_view bg_sgr) {
  if (n <= 0) return;
  if (!bg_sgr.empty()) out += bg_sgr;
  out.append(static_cast<size_t>(n), ' ');
  if (!bg_sgr.empty()) out += kReset;
}

}  // namespace ansi

int Width(std::string_view text) {
  int widest = 0;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    widest = std::max(widest, ansi::LineWidth(line));
    if (nl == std::string_view::npos) return widest;
    start = nl + 1;
  }
}

int Height(std::string_view text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string Truncate(std::string_view line, int width) {
  std::string out;
  out.reserve(line.size());
  int used = 0;
  bool styled = false;
  bool cut = false;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ansi::kEsc) {
      const size_t len = ansi::EscapeLength(line, i);
      if (!cut) {
        out.append(line.substr(i, len));
        styled = true;
      }
      i += len;
      continue;
    }
    int w;
    const size_t len = ansi::ClusterLength(line, i, &w);
    if (!cut && used + w <= width) {
      out.append(line.substr(i, len));
      used += w;
    } else {
      cut = true;
    }
    i += len;
  }
  if (cut && styled) out += ansi::kReset;
  return out;
}

std::string StripAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t esc = text.find(ansi::kEsc, i);
    if (esc == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, esc - i));
    i = esc + ansi::EscapeLength(text, esc);
  }
  return out;
}

std::string Utf8procVersion() {
  return "utf8proc " + std::string(utf8proc_version()) + " (Unicode " +
         std::string(utf8proc_unicode_version()) + ")";
}

}  // namespace zelvo::tui
