// The last word on a screen's size: every frame the root model draws goes
// through FitToScreen, so no screen, in any state, draws a line below the
// last row or past the last column.
//
// Screens lay themselves out for the size they are given first (a list or a
// text window takes the rows left over; see Tight). What still does not fit
// gives way in this order: blank rows between blocks, then the blank padding
// rows inside a framed panel, then rows from the middle of the screen,
// bottom-most first, never a frame's top or bottom edge. The first row (the
// screen's title) and the last three (buttons, help and status) stay. Lines
// too wide are cut at the last whole cell.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::ui {

// Below this many rows a screen drops the blank rows between its blocks and
// the padding inside its panels by itself, and gives them to its list.
inline constexpr int kTightHeight = 20;
inline bool Tight(int height) { return height < kTightHeight; }

std::string FitToScreen(std::string_view frame, int width, int height);

}  // namespace zelvo::ui
