// Soft wrap of one line of text for the text area: where each display row
// starts, kept up to date edit by edit.
//
//   auto starts = softwrap::WrapLine("one two three", 8);   // {0, 8}: "one two " | "three"
//
// A row ends after the last space that fits; a row with no space breaks
// before the grapheme cluster that does not fit. A last row that is full gets
// an empty row after it, where the cursor goes at the end of the line. Row
// starts are byte offsets on cluster boundaries, the first is 0. The text is
// one line (no line feed), valid UTF-8, tabs already expanded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvo::tui::softwrap {

// The row starts of `s` wrapped to `width` columns.
std::vector<uint32_t> WrapLine(std::string_view s, int width);

// The row starts of `s` after `removed` bytes at `pos` were replaced by
// `inserted` bytes, from the starts `old` of the text before (wrapped to the
// same `width`); equal to WrapLine(s, width). Wrapping resumes a row before
// the edited word (a shorter word may move up) and stops as soon as a row
// starts where an old row started in the unchanged tail, so an edit costs the
// rows it changes, not the whole line.
std::vector<uint32_t> Rewrap(std::string_view s, const std::vector<uint32_t>& old, int width,
                             size_t pos, size_t removed, size_t inserted);

// The end of row `r`: the next row's start, or `line_size` for the last row.
size_t RowEnd(const std::vector<uint32_t>& starts, size_t r, size_t line_size);

// The row that holds byte offset `col`.
size_t RowOf(const std::vector<uint32_t>& starts, size_t col);

// Byte offset in row `r` nearest to column `x` without passing it. Only the
// last row may put the cursor at its end; a wrapped row's end is the next
// row's start.
size_t ColAt(std::string_view s, const std::vector<uint32_t>& starts, size_t r, int x);

}  // namespace zelvo::tui::softwrap
