// The brand artwork: a figure drawn in Braille dots, the block-letter
// wordmark, and the logo lines built from them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zelvo::ui::styles {

// ---- Artwork ---------------------------------------------------------------

// A standing figure, head at the top: 22 rows of at most 18 columns, and the
// same at 13 rows of at most 9 columns. Braille cells and spaces only; rows
// carry no trailing spaces.
// clang-format off
inline constexpr std::array<std::string_view, 22> kFigureLarge = {
    "        ⣀⣀",
    "      ⣰⣿⣿⣿⣿⣆",
    "      ⣿⣿⣿⣿⣿⣿",
    "      ⠘⠿⣿⣿⠿⠃",
    "        ⣿⣿",
    " ⢀⣀⡀⣴⣿⣿⣿⣿⣿⣿⣿⣿⣦⢀⣀⡀",
    " ⢸⣿⡇⣿⣿⣿⣿⣿⣿⣿⣿⣿⣿⢸⣿⡇",
    " ⢸⣿ ⢸⣿⣿⣿⣿⣿⣿⣿⣿⡇ ⣿⡇",
    " ⣼⣿ ⢸⣿⣿⣿⣿⣿⣿⣿⣿⡇ ⣿⣧",
    " ⣿⡟  ⣿⣿⣿⣿⣿⣿⣿⣿  ⢻⣿",
    " ⣿⡇  ⣿⣿⣿⣿⣿⣿⣿⣿  ⢸⣿",
    "⢸⣿⡇  ⢸⣿⣿⣿⣿⣿⣿⡇  ⢸⣿⡇",
    "⣸⣿⠄  ⢸⣿⣿⡟⢻⣿⣿⡇  ⠠⣿⣇",
    "⠉⠉   ⢸⣿⣿⡇⢸⣿⣿⡇   ⠉⠉",
    "     ⢸⣿⣿⡇⢸⣿⣿⡇",
    "     ⢸⣿⣿⡇⢸⣿⣿⡇",
    "     ⢸⣿⣿⠃⠘⣿⣿⡇",
    "     ⢸⣿⣿  ⣿⣿⡇",
    "     ⢸⣿⣿  ⣿⣿⡇",
    "     ⢸⣿⣿  ⣿⣿⡇",
    "    ⢀⣸⣿⣿  ⣿⣿⣇⡀",
    "    ⠸⠿⠿⠿  ⠿⠿⠿⠇",
};
inline constexpr std::array<std::string_view, 13> kFigureSmall = {
    "   ⣠⣤⣄",
    "   ⣿⣿⣿",
    "   ⠈⣿⠁",
    " ⡆⣾⣿⣿⣿⣷⢰",
    "⢸⡇⣿⣿⣿⣿⣿⢸⡇",
    "⢸⡇⢸⣿⣿⣿⡇⢸⡇",
    "⢸⠃⢸⣿⣿⣿⡇⠘⡇",
    "⠿ ⠈⣿⣿⣿⠁ ⠿",
    "   ⣿⣿⣿",
    "   ⣿ ⣿",
    "   ⣿ ⣿",
    "  ⢰⣿ ⣿⡆",
    "  ⠼⠿ ⠿⠧",
};
// clang-format on

// The word ZELVO in full blocks with a box-drawing drop shadow: six rows of
// exactly 42 columns (one leading space, then the letters).
// clang-format off
inline constexpr std::array<std::string_view, 6> kWordmark = {
    " ███████╗███████╗██╗    ██╗   ██╗ ██████╗ ",
    " ╚══███╔╝██╔════╝██║    ██║   ██║██╔═══██╗",
    "   ███╔╝ █████╗  ██║    ██║   ██║██║   ██║",
    "  ███╔╝  ██╔══╝  ██║    ╚██╗ ██╔╝██║   ██║",
    " ███████╗███████╗██████╗ ╚████╔╝ ╚██████╔╝",
    " ╚══════╝╚══════╝╚═════╝  ╚═══╝   ╚═════╝ ",
};
// clang-format on

// ---- Rendered forms --------------------------------------------------------

// The coloured figure for the splash screen: the small one for 1 to 27 rows
// of terminal, the large one otherwise. The top three rows are accent, the
// last four muted, the rest bright; rows are padded on the right to a block.
std::string FigureLogo(int height);

// The block wordmark in `Accent` (42 × 6), or the plain word "ZELVO" in
// `Accent` when fewer than 44 columns are available.
std::string Wordmark(int width);

// From 50 columns: the wordmark, an empty row and the tagline. Narrower: one
// line, "ZELVO" in `Accent` followed by "  pgp tui" in `Subtitle`.
std::string Logo(int width);

}  // namespace zelvo::ui::styles
