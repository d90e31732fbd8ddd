// Runs of styled text and their layout into terminal lines: the part of the
// renderer that knows about SGR sequences, grapheme clusters and columns.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/color.h"
#include "tui/sgr.h"

namespace zelvo::markdown {

// Text attributes of a run.
using Attr = tui::TextAttrs;

// `inner` nested in `outer`: the attributes add up; inner colours win where set.
Attr Over(const Attr& outer, const Attr& inner);

// The SGR sequence of each attribute set met during one render, encoded once:
// a render uses a few dozen of them and switches between them on every line.
// Not shared between threads.
class SgrCache {
 public:
  explicit SgrCache(tui::ColorProfile profile) : profile_(profile) {}
  // The sequence that sets `a` from a reset state; empty when `a` sets nothing.
  // Stays valid as long as the cache.
  const std::string& Get(const Attr& a);
  // `text` set in `a` and closed with a reset; `text` alone when `a` sets nothing.
  std::string Paint(std::string_view text, const Attr& a);

 private:
  tui::ColorProfile profile_;
  std::deque<std::pair<Attr, std::string>> entries_;
  const std::pair<Attr, std::string>* last_ = nullptr;
};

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
  explicit LineWriter(SgrCache& sgr) : sgr_(sgr) {}
  void Add(std::string_view text, const Attr& attr);
  // The line so far with its style closed, valid until the next call; the
  // writer starts a new line.
  std::string_view Finish();

 private:
  SgrCache& sgr_;
  std::string out_;
  bool finished_ = false;
  Attr cur_;
  bool open_ = false;
};

struct Line {
  std::string text;  // with SGR sequences
  int width = 0;     // display columns
};

// Receives each laid-out line: its text with SGR sequences (valid for the
// call only) and its display columns.
using LineSink = std::function<void(std::string_view text, int width)>;

// Word-wraps the runs to `width` columns: lines break at spaces (the spaces at
// a break are dropped) and at hard breaks; a word longer than a line is split
// between clusters. Always at least one line.
void Wrap(const std::vector<Span>& spans, int width, SgrCache& sgr, const LineSink& sink);
std::vector<Line> Wrap(const std::vector<Span>& spans, int width, SgrCache& sgr);

// Cuts one line of plain text into pieces of at most `width` columns, between
// clusters. Always at least one piece.
std::vector<std::string_view> Chop(std::string_view text, int width);

// Display columns of plain text.
int TextWidth(std::string_view text);

}  // namespace zelvo::markdown
