// Measuring and cutting styled text.
//
// Every function here skips escape sequences (SGR colours, zone markers) and
// counts display columns by grapheme cluster: CJK and emoji take two
// columns, combining marks, zero-width joiners inside emoji sequences and
// variation selectors none. Other control characters count as zero.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::tui {

// The utf8proc in use and its Unicode version: "utf8proc 2.8.0 (Unicode 15.0.0)".
std::string Utf8procVersion();

// Display columns of the widest line of `text`.
int Width(std::string_view text);
// Number of lines: newline characters + 1 ("" is one line).
int Height(std::string_view text);

// `line` cut to at most `width` columns at the last whole cell (a wide character
// that does not fit is dropped). Escape sequences before the cut are kept; if
// anything was cut and a style may be open, "\x1b[0m" is appended.
std::string Truncate(std::string_view line, int width);

// `text` without its escape sequences.
std::string StripAnsi(std::string_view text);

}  // namespace zelvo::tui
