// Joining and placing blocks of styled text.
//
// A block is text of one or more lines. Joins and Place pad with spaces so
// the result is a rectangle; they never cut anything.
//   tui::JoinHorizontal(tui::kTop, left_panel, "  ", right_panel)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/color.h"

namespace zelvo::tui {

// A position along an axis: 0 is the top or left edge, 1 the bottom or right,
// 0.5 the middle. Values outside [0, 1] are clamped.
using Position = double;
inline constexpr Position kTop = 0.0;
inline constexpr Position kBottom = 1.0;
inline constexpr Position kLeft = 0.0;
inline constexpr Position kRight = 1.0;
inline constexpr Position kCenter = 0.5;

// Blocks side by side; shorter blocks are padded with blank lines placed by `pos`
// (kTop: blanks below), every line padded to its block's width.
std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks);
template <typename... S>
std::string JoinHorizontal(Position pos, const S&... blocks) {
  return JoinHorizontal(pos, std::vector<std::string>{std::string(blocks)...});
}

// Blocks one under the other; narrower lines are padded to the widest, placed
// by `pos` (kLeft: spaces on the right).
std::string JoinVertical(Position pos, const std::vector<std::string>& blocks);
template <typename... S>
std::string JoinVertical(Position pos, const S&... blocks) {
  return JoinVertical(pos, std::vector<std::string>{std::string(blocks)...});
}

// `text` placed in a box of width × height at (hpos, vpos). The added cells are
// spaces with `fill_background`. Nothing is cut: lines wider than the box and
// texts taller than it are left whole.
std::string Place(int width, int height, Position hpos, Position vpos, std::string_view text,
                  const Color& fill_background = Color());
// As Place along one axis only.
std::string PlaceHorizontal(int width, Position pos, std::string_view text,
                            const Color& fill_background = Color());
std::string PlaceVertical(int height, Position pos, std::string_view text,
                          const Color& fill_background = Color());

}  // namespace zelvo::tui
