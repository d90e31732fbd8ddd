// Runs of styled text and their layout into terminal lines: the part of the
// renderer that knows about SGR sequences, grapheme clusters and columns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/color.h"

namespace zelvo::markdown {

// Text attributes of a run.
struct Attr {
  bool bold = false;
  bool faint = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  tui::Color fg;
  tui::Color bg;
  bool operator==(const Attr&) const = default;
};

// `inner` nested in `outer`: the attributes add up; inner colours win where set.
Attr Over(const Attr& outer, const Attr& inner);

// The SGR sequence that sets `a` from a reset state; empty when `a` sets nothing.
std::string Sgr(const Attr& a, tui::ColorProfile profile);

// A run of text without control characters or line feeds, or a forced line break.
struct Span {
  std::string text;
  Attr attr;
  bool hard_break = false;
};

// Appends runs to `spans`, joining a run to the last one when the attributes agree.
void AddSpan(std::vector<Span>& spans, std::string_view text, const Attr& attr);

// Builds one line of output, writing an SGR sequence only where the attributes change.
class LineWriter {
 public:
  explicit LineWriter(tui::ColorProfile profile) : profile_(profile) {}
  void Add(std::string_view text, const Attr& attr);
  // The line so far with its style closed; the writer starts a new line.
  std::string Take();

 private:
  tui::ColorProfile profile_;
  std::string out_;
  Attr cur_;
  bool open_ = false;
};

struct Line {
  std::string text;  // with SGR sequences
  int width = 0;     // display columns
};

// Word-wraps the runs to `width` columns: lines break at spaces (the spaces at
// a break are dropped) and at hard breaks; a word longer than a line is split
// between clusters. Always at least one line.
std::vector<Line> Wrap(const std::vector<Span>& spans, int width, tui::ColorProfile profile);

// Cuts one line of plain text into pieces of at most `width` columns, between
// clusters. Always at least one piece.
std::vector<std::string_view> Chop(std::string_view text, int width);

// Display columns of plain text.
int TextWidth(std::string_view text);

}  // namespace zelvo::markdown
