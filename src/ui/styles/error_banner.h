// The error banner every screen shows under its content: one text line in an
// `ErrorBox`, never wider than the room it is given, so a long error can
// neither wrap nor push the help line off the screen.
//
//   blocks.push_back(styles::ErrorBanner(err, width));           // as wide as `width`
//   rows.push_back(styles::ErrorBanner(err, width, /*fill=*/false));  // as wide as the text
//
// Only the picture is cut: the error itself keeps its whole text.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::ui::styles {

// `text` on one line (each run of line breaks and tabs becomes a space) in an
// ErrorBox at most `width` columns wide, frame included; a text that does not
// fit ends in "…". With `fill` the box is exactly `width` columns wide,
// otherwise as wide as its text. The text always keeps at least one column.
// With `maxLines` above 1 a text too long for one line is wrapped between
// words onto at most that many lines instead, for errors that must be read
// whole (two fingerprints to compare).
std::string ErrorBanner(std::string_view text, int width, bool fill = true, int maxLines = 1);

}  // namespace zelvo::ui::styles
