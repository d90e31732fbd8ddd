// Scanning styled text: escape sequences, grapheme clusters, lines. Shared by
// the measuring, layout, style, zone and renderer code of this library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::tui::ansi {

inline constexpr char kEsc = '\x1b';
inline constexpr std::string_view kReset = "\x1b[0m";

// Length of the escape sequence starting at s[i] (s[i] is ESC): CSI up to its
// final byte, OSC/DCS/APC/PM/SOS up to BEL or ESC \, other ESC forms up to
// their final byte. A sequence cut off by the end of `s` runs to the end.
size_t EscapeLength(std::string_view s, size_t i);

// Length in bytes of the grapheme cluster at s[i] (not ESC, not '\n') and its
// display width. A cluster never extends over ESC or '\n'.
size_t ClusterLength(std::string_view s, size_t i, int* width);

// Whether the sequence is an SGR ("ESC [ ... m") and whether it resets all.
bool IsSGR(std::string_view seq);
bool IsSGRReset(std::string_view seq);

// Zone markers: "ESC [ n z" opens zone n, "ESC [ n ; 1 z" closes it.
std::string ZoneStart(int n);
std::string ZoneEnd(int n);
// Whether `seq` is a zone marker; its number and whether it closes.
bool ParseZoneMarker(std::string_view seq, int* n, bool* end);

// Lines of `text` split at '\n' (views into text).
std::vector<std::string_view> SplitLines(std::string_view text);

// Width of one line (no newlines expected; a newline counts as zero).
int LineWidth(std::string_view line);

// `n` spaces, on background `bg_sgr` (an SGR sequence, or empty for none).
void AppendSpaces(std::string& out, int n, std::string_view bg_sgr);

}  // namespace zelvo::tui::ansi
