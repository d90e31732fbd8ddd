/*
 * Turns runs of styled text into terminal lines. Wrap walks the spans cluster by cluster, holds
 * back the current word and the spaces before it, and writes them to a LineWriter once it knows
 * which line they belong to. The writer takes its sequences from the SgrCache passed in, and each
 * finished line goes to the sink as a view that the next line overwrites. Chop does the cutting
 * for plain text, without styles or regard for words.
 */
#include "markdown/styled_text.h"

#include "tui/ansi.h"

namespace zelvo::markdown {

Attr Over(const Attr& outer, const Attr& inner) {
  Attr a = outer;
  a.bold |= inner.bold;
  a.faint |= inner.faint;
  a.italic |= inner.italic;
  a.underline |= inner.underline;
  a.strike |= inner.strike;
  if (!inner.fg.IsNone()) a.fg = inner.fg;
  if (!inner.bg.IsNone()) a.bg = inner.bg;
  return a;
}

// Tries the last hit first, then scans the entries. The entries sit in a deque because
// emplace_back leaves references to its elements valid; a vector could move them and break last_
// and the references handed out earlier.
const std::string& SgrCache::Get(const Attr& a) {
  if (last_ != nullptr && last_->first == a) return last_->second;
  for (const auto& e : entries_) {
    if (e.first == a) {
      last_ = &e;
      return e.second;
    }
  }
  last_ = &entries_.emplace_back(a, tui::SGR(a, profile_));
  return last_->second;
}

std::string SgrCache::Paint(std::string_view text, const Attr& a) {
  const std::string& sgr = Get(a);
  if (sgr.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(sgr.size() + text.size() + tui::ansi::kReset.size());
  out += sgr;
  out += text;
  out += tui::ansi::kReset;
  return out;
}

// A hard break is never joined to, even when its attributes match, or text after the break would
// move into the break's span.
void AddSpan(std::vector<Span>& spans, std::string_view text, const Attr& attr) {
  if (text.empty()) return;
  if (!spans.empty() && !spans.back().hard_break && spans.back().attr == attr) {
    spans.back().text.append(text);
    return;
  }
  spans.push_back({std::string(text), attr, false});
}

void LineWriter::Add(std::string_view text, const Attr& attr) {
  if (text.empty()) return;
  // Clearing waits until here so that the view returned by Finish can still be read after the
  // call.
  if (finished_) {
    out_.clear();
    finished_ = false;
  }
  if (!(attr == cur_)) {
    // A cached sequence assumes a reset state, so the old style is closed first; otherwise bold
    // would leak into a following run that is only italic.
    if (open_) out_ += tui::ansi::kReset;
    const std::string& sgr = sgr_.Get(attr);
    out_ += sgr;
    open_ = !sgr.empty();
    cur_ = attr;
  }
  out_ += text;
}

std::string_view LineWriter::Finish() {
  // Two calls in a row: the second line is empty and must not repeat the first.
  if (finished_) out_.clear();
  if (open_) out_ += tui::ansi::kReset;
  open_ = false;
  cur_ = Attr();
  finished_ = true;
  return out_;
}

namespace {

// A slice of one span.
struct Piece {
  size_t span;
  size_t begin;
  size_t end;
};

// Grows the last piece while clusters follow each other in one span, so a word needs one piece per
// span it touches, not one per cluster.
void Extend(std::vector<Piece>& pieces, size_t span, size_t begin, size_t end) {
  if (!pieces.empty() && pieces.back().span == span && pieces.back().end == begin) {
    pieces.back().end = end;
  } else {
    pieces.push_back({span, begin, end});
  }
}

// Invariant: x_ counts the columns already handed to writer_, while word_ and spaces_ hold what is
// still undecided, with their widths in word_w_ and spaces_w_.
class Wrapper {
 public:
  Wrapper(const std::vector<Span>& spans, int width, SgrCache& sgr, const LineSink& sink)
      : spans_(spans), width_(width < 1 ? 1 : width), writer_(sgr), sink_(sink) {}

  void Run() {
    for (size_t s = 0; s < spans_.size(); ++s) {
      const Span& span = spans_[s];
      if (span.hard_break) {
        FlushWord();
        EndLine();
        continue;
      }
      const std::string_view t = span.text;
      for (size_t i = 0; i < t.size();) {
        int w;
        const size_t len = tui::ansi::ClusterLength(t, i, &w);
        if (t[i] == ' ') {
          FlushWord();
          // Spaces at the start of a line are dropped.
          if (x_ > 0) {
            Extend(spaces_, s, i, i + len);
            spaces_w_ += w;
          }
        } else {
          Extend(word_, s, i, i + len);
          word_w_ += w;
        }
        i += len;
      }
    }
    FlushWord();
    // A trailing hard break has already ended its line and adds no other; empty input still gives
    // one empty line.
    if (x_ > 0 || lines_ == 0) EndLine();
  }

 private:
  std::string_view Text(const Piece& p) const {
    return std::string_view(spans_[p.span].text).substr(p.begin, p.end - p.begin);
  }
  void Put(const Piece& p) { writer_.Add(Text(p), spans_[p.span].attr); }

  void EndLine() {
    sink_(writer_.Finish(), x_);
    ++lines_;
    x_ = 0;
    spaces_.clear();
    spaces_w_ = 0;
  }

  void FlushWord() {
    if (word_.empty()) return;
    // With width 10, x_ 5 and one space, a word of 4 columns fits exactly (5 + 1 + 4); one of 5
    // ends the line, and the space goes with it.
    if (x_ > 0 && x_ + spaces_w_ + word_w_ <= width_) {
      for (const Piece& p : spaces_) Put(p);
      x_ += spaces_w_;
    } else if (x_ > 0) {
      EndLine();
    }
    spaces_.clear();
    spaces_w_ = 0;
    if (x_ + word_w_ <= width_) {
      for (const Piece& p : word_) Put(p);
      x_ += word_w_;
    } else {
      // Longer than a line: split between clusters.
      for (const Piece& p : word_) {
        const std::string_view t = Text(p);
        const Attr& attr = spans_[p.span].attr;
        size_t from = 0;
        for (size_t i = 0; i < t.size();) {
          int w;
          const size_t len = tui::ansi::ClusterLength(t, i, &w);
          // The test on x_ lets a cluster wider than the whole line through at column 0, where
          // breaking again would not help. A 10-column word of narrow clusters at width 4 gives 4,
          // 4 and 2, and the next word may follow on that last line.
          if (x_ + w > width_ && x_ > 0) {
            writer_.Add(t.substr(from, i - from), attr);
            from = i;
            EndLine();
          }
          x_ += w;
          i += len;
        }
        writer_.Add(t.substr(from), attr);
      }
    }
    word_.clear();
    word_w_ = 0;
  }

  const std::vector<Span>& spans_;
  const int width_;
  LineWriter writer_;
  const LineSink& sink_;
  size_t lines_ = 0;
  int x_ = 0;
  std::vector<Piece> word_;
  int word_w_ = 0;
  std::vector<Piece> spaces_;
  int spaces_w_ = 0;
};

}  // namespace

void Wrap(const std::vector<Span>& spans, int width, SgrCache& sgr, const LineSink& sink) {
  Wrapper(spans, width, sgr, sink).Run();
}

std::vector<Line> Wrap(const std::vector<Span>& spans, int width, SgrCache& sgr) {
  std::vector<Line> lines;
  Wrap(spans, width, sgr, [&lines](std::string_view text, int w) {
    lines.push_back({std::string(text), w});
  });
  return lines;
}

// The pieces are views into text, which must outlive them. A cluster wider than width gets a piece
// of its own.
std::vector<std::string_view> Chop(std::string_view text, int width) {
  std::vector<std::string_view> out;
  size_t from = 0;
  int x = 0;
  for (size_t i = 0; i < text.size();) {
    int w;
    const size_t len = tui::ansi::ClusterLength(text, i, &w);
    if (x + w > width && x > 0) {
      out.push_back(text.substr(from, i - from));
      from = i;
      x = 0;
    }
    x += w;
    i += len;
  }
  out.push_back(text.substr(from));
  return out;
}

int TextWidth(std::string_view text) { return tui::ansi::LineWidth(text); }

}  // namespace zelvo::markdown
