// Bounds on what the Markdown parser is given.
//
//   Rendered r = RenderBounded(plaintext, {.width = 78});
//   if (!r.formatted) ... say the message is shown without formatting ...
//
// Some inputs make the parser take seconds or gigabytes: tables whose rows
// are filled out to a wide header, very wide header or body rows, deep
// nesting of lists and quotes, long runs of brackets, emphasis and other
// inline delimiters in one paragraph, many e-mail-like "@" in one paragraph.
// The parser cannot be interrupted and only one parse runs at a time, so such
// a text is recognised by one linear pass before parsing and laid out as plain
// text instead. The limits keep every text up to 128 KiB well under 100 ms
// and a few megabytes at any width; ordinary Markdown is far inside them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/render.h"

namespace zelvo::markdown {

// What the pass before parsing measures. Counts add up over the whole text.
struct Cost {
  int64_t maxDepth = 0;          // deepest nesting of list items and quotes on one line
  int64_t maxColumns = 0;        // widest table header or delimiter row, in cells
  int64_t tableCells = 0;        // cells of every table once rows are filled out to the header
  int64_t tableRows = 0;         // rows of every table
  int64_t headerSquares = 0;     // sum of columns² over the tables' header rows
  int64_t rowSquares = 0;        // sum of cells² over the tables' body rows
  int64_t delimiters = 0;        // inline delimiters ([ ] ( ) ! < * _ ~ & \)
  int64_t delimiterSquares = 0;  // sum of delimiters² over the paragraphs
  int64_t atWork = 0;            // sum over paragraphs of "@" count × paragraph bytes
  int64_t wideLines = 0;         // lines drawn as wide as the screen: rules and table rows
};

// Measures `md` in one pass (linear time, no allocation per line).
Cost Measure(std::string_view md);

// Why the parser should not be given `md`, or nullopt when it is within bounds.
std::optional<std::string> TooCostly(const Cost& cost);
std::optional<std::string> TooCostly(std::string_view md);

// Why `md` laid out at `width` columns would be too large, or nullopt. A rule
// or a table row costs a whole line of the screen however short its source,
// so a text of rules grows as its length times the width.
std::optional<std::string> TooWide(const Cost& cost, int width);

// `text` as plain lines: control characters removed, tabs expanded, each line
// word-wrapped to `width` columns (a longer word is split). No styling.
std::string PlainText(std::string_view text, int width);

struct Rendered {
  std::string text;
  bool formatted = true;  // false: shown as plain text
};

// Markdown within bounds; plain text for a text beyond them, and for a text
// the renderer fails on.
Rendered RenderBounded(std::string_view md, const Options& options);

}  // namespace zelvo::markdown
