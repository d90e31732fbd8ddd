/*
 * Breaks a line into display rows by walking its grapheme clusters and adding up their column
 * widths. WrapLine runs that walk over the whole line, Rewrap runs it from shortly before an edit
 * until it meets an old row start, and the lookups turn the resulting offsets into rows and
 * columns.
 */
#include "tui/widgets/soft_wrap.h"

#include <algorithm>

#include "tui/widgets/text_edit.h"

namespace zelvo::tui::softwrap {

namespace te = textedit;

namespace {

// Wraps `s` (by the rules in the header) from the row start `from`: calls
// row(start) for every later row until it returns false.
template <typename F>
void wrapFrom(std::string_view s, int width, size_t from, F&& row) {
  int x = 0;
  size_t brk = std::string_view::npos;
  int x_brk = 0;
  for (size_t i = from; i < s.size();) {
    int cw;
    const size_t len = te::ClusterAt(s, i, &cw);
    // x > 0 keeps a cluster wider than the whole row from opening a second row at the same offset.
    if (x + cw > width && x > 0) {
      const size_t start = brk != std::string_view::npos ? brk : i;
      // The part of the word already counted moves down with it: "one two" at width 6 breaks at
      // offset 4 when the last "o" arrives, with x = 6 - 4 = 2.
      x = brk != std::string_view::npos ? x - x_brk : 0;
      brk = std::string_view::npos;
      if (!row(start)) return;
    }
    x += cw;
    i += len;
    if (s[i - len] == ' ') {
      brk = i;
      x_brk = x;
    }
  }
  if (s.size() > from && x >= width) row(s.size());
}

}  // namespace

std::vector<uint32_t> WrapLine(std::string_view s, int width) {
  std::vector<uint32_t> starts{0};
  wrapFrom(s, width, 0, [&](size_t start) {
    starts.push_back(static_cast<uint32_t>(start));
    return true;
  });
  return starts;
}

std::vector<uint32_t> Rewrap(std::string_view s, const std::vector<uint32_t>& old, int width,
                             size_t pos, size_t removed, size_t inserted) {
  size_t word = pos;
  while (word > 0 && s[word - 1] != ' ') --word;
  const size_t r =
      static_cast<size_t>(std::upper_bound(old.begin(), old.end(), word) - old.begin()) - 1;
  const size_t k = r > 0 ? r - 1 : 0;
  std::vector<uint32_t> starts(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(k + 1));
  const size_t changed_end = pos + inserted;
  wrapFrom(s, width, old[k], [&](size_t start) {
    starts.push_back(static_cast<uint32_t>(start));
    if (start < changed_end) return true;
    // The tail only shifted, so a start of 20 after inserting 3 bytes was 17 before. start is at
    // least pos + inserted here, so the subtraction cannot wrap.
    const size_t was = start - inserted + removed;
    const auto it = std::lower_bound(old.begin(), old.end(), was);
    if (it == old.end() || *it != was) return true;
    for (auto rest = it + 1; rest != old.end(); ++rest) {
      starts.push_back(static_cast<uint32_t>(*rest - removed + inserted));
    }
    return false;
  });
  return starts;
}

size_t RowEnd(const std::vector<uint32_t>& starts, size_t r, size_t line_size) {
  return r + 1 < starts.size() ? starts[r + 1] : line_size;
}

size_t ColAt(std::string_view s, const std::vector<uint32_t>& starts, size_t r, int x) {
  size_t i = starts[r];
  const size_t end = RowEnd(starts, r, s.size());
  const bool last = r + 1 == starts.size();
  int acc = 0;
  while (i < end) {
    int cw;
    const size_t len = te::ClusterAt(s, i, &cw);
    // On "one two three" with starts {0, 8}, x = 8 in row 0 stops at offset 7, since offset 8
    // belongs to row 1.
    if (acc + cw > x || (!last && i + len >= end)) break;
    acc += cw;
    i += len;
  }
  return i;
}

size_t RowOf(const std::vector<uint32_t>& starts, size_t col) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), col) - starts.begin()) -
         1;
}

}  // namespace zelvo::tui::softwrap
