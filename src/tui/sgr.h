// Select Graphic Rendition: the one place that turns text attributes into the
// escape sequence a terminal styles text with.
//
//   tui::TextAttrs a;
//   a.bold = true;
//   a.fg = "#ff87d7";
//   std::string on = tui::SGR(a, tui::ColorProfile::kTrueColor);  // "\x1b[1;38;2;255;135;215m"
#pragma once

#include <string>

#include "tui/color.h"

namespace zelvo::tui {

// Attributes of a run of text. A value type; the default sets nothing.
struct TextAttrs {
  bool bold = false;
  bool faint = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;
  Color fg;
  Color bg;
  bool operator==(const TextAttrs&) const = default;
};

// Appends the parameters of `a` ("1;3;38;2;95;175;255") to `params`, after a
// ';' when `params` already holds some. Colours follow `profile` (none at kNone).
void AppendSGRParams(std::string& params, const TextAttrs& a, ColorProfile profile);

// The sequence that sets `a` from a reset state: "ESC [ params m", or empty
// when `a` sets nothing at `profile`.
std::string SGR(const TextAttrs& a, ColorProfile profile);

}  // namespace zelvo::tui
