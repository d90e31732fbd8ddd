/*
 * Lays text out as a styled box and returns its rows joined by newlines. Setters change a copy, so
 * one style can serve as the base of several others. Render cleans the text, wraps and measures
 * it, and paints the lines to a common width. Padding, extra height, border and margin are then
 * added from the inside out, each step relying on the row width the earlier ones left. An inline
 * style skips the box and only gets its attributes, colours and maximum width.
 */
#include "tui/style.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tui/ansi.h"
#include "tui/sgr.h"

namespace zelvo::tui {

BorderSet NormalBorder() { return {"─", "─", "│", "│", "┌", "┐", "└", "┘"}; }
BorderSet RoundedBorder() { return {"─", "─", "│", "│", "╭", "╮", "╰", "╯"}; }
BorderSet DoubleBorder() { return {"═", "═", "║", "║", "╔", "╗", "╚", "╝"}; }

namespace {

// The part of `gap` that goes before the content; callers put the rest after it. Rounding down
// leaves the odd cell or row to the far side: a gap of 5 at 0.5 splits into 2 and 3.
int Before(int gap, Position pos) {
  return static_cast<int>(std::floor(gap * std::clamp(pos, 0.0, 1.0)));
}

// What is open at a point of a line: SGR sequences in effect and zones
// started but not ended. A wrapped line closes them at its end and the next
// line opens them again, because each line is drawn, and scanned, on its own.
struct OpenState {
  // Sequences pile up in the order they came, since a later one may add to an earlier one or
  // override it; a reset empties the string.
  std::string sgr;
  std::vector<int> zones;

  void Track(std::string_view seq) {
    int n;
    bool end;
    if (ansi::IsSGRReset(seq)) {
      sgr.clear();
    } else if (ansi::IsSGR(seq)) {
      sgr.append(seq);
    } else if (ansi::ParseZoneMarker(seq, &n, &end)) {
      if (!end) {
        zones.push_back(n);
      } else if (auto it = std::find(zones.begin(), zones.end(), n); it != zones.end()) {
        zones.erase(it);
      }
    }
  }

  void TrackAll(std::string_view s) {
    for (size_t i = s.find(ansi::kEsc); i != std::string_view::npos; i = s.find(ansi::kEsc, i)) {
      const size_t len = ansi::EscapeLength(s, i);
      Track(s.substr(i, len));
      i += len;
    }
  }

  bool empty() const { return sgr.empty() && zones.empty(); }

  // Zones end innermost first, while Reopen starts them in their first order, so nesting survives
  // a break: with 1 and 2 open, this line ends 2 then 1 and the next starts 1 then 2.
  void Close(std::string& line) const {
    for (auto it = zones.rbegin(); it != zones.rend(); ++it) line += ansi::ZoneEnd(*it);
    if (!sgr.empty()) line += ansi::kReset;
  }

  std::string Reopen() const {
    std::string s = sgr;
    for (int n : zones) s += ansi::ZoneStart(n);
    return s;
  }
};

// Greedy word wrap of one line to `limit` columns: breaks at spaces (which are
// dropped at the break), puts a word that does not fit on the next line and
// splits words longer than a whole line between grapheme clusters.
class Wrapper {
 public:
  explicit Wrapper(int limit, std::vector<std::string>& out) : limit_(limit), out_(out) {}

  // Collects a word and the spaces before it, and leaves the choice of line to FlushWord once the
  // word is complete. Escapes join the word without adding width. At limit 5, "ab cdef" needs 2 +
  // 1 + 4 = 7 columns, so "cdef" moves to the next line and the space is dropped.
  void Line(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ansi::kEsc) {
        const size_t len = ansi::EscapeLength(line, i);
        word_.append(line.substr(i, len));
        i += len;
      } else if (line[i] == ' ') {
        FlushWord();
        spaces_ += ' ';
        ++i;
      } else {
        // A run of plain ASCII letters is one cell per byte; a byte that may
        // start a cluster with what follows ends the run.
        size_t j = i;
        // Looking one byte ahead keeps a letter out of the run when a non-ASCII byte follows: an
        // "e" before a combining accent is left to ClusterLength, which measures the two together.
        while (j + 1 < line.size() && line[j] > ' ' && line[j] < 0x7f &&
               static_cast<unsigned char>(line[j + 1]) < 0x80) {
          ++j;
        }
        if (j > i) {
          word_.append(line.substr(i, j - i));
          word_w_ += static_cast<int>(j - i);
          i = j;
          continue;
        }
        int w;
        const size_t len = ansi::ClusterLength(line, i, &w);
        word_.append(line.substr(i, len));
        word_w_ += w;
        i += len;
      }
    }
    FlushWord();
    // Spaces still pending here trail the text and are kept only up to the limit: at limit 4, "ab"
    // with three spaces after it keeps two of them.
    const int sw = static_cast<int>(spaces_.size());
    if (cur_w_ + sw <= limit_) {
      cur_ += spaces_;
    } else if (cur_w_ < limit_) {
      cur_.append(static_cast<size_t>(limit_ - cur_w_), ' ');
    }
    spaces_.clear();
    if (!open_.sgr.empty()) cur_ += ansi::kReset;
    out_.push_back(std::move(cur_));
    // A moved-from string has no promised contents, so it is cleared by hand. Resetting the width
    // and the open state as well lets LayOut feed all source lines to one Wrapper without a style
    // leaking from one into the next.
    cur_.clear();
    cur_w_ = 0;
    open_ = OpenState();
  }

 private:
  // Puts the pending word on this line with its spaces, on a new line without them, or splits it
  // when it is wider than a whole line. With no word pending it returns before clearing spaces_,
  // so that several spaces in a row add up.
  void FlushWord() {
    if (word_.empty()) return;
    const int sw = static_cast<int>(spaces_.size());
    if (cur_w_ + sw + word_w_ <= limit_) {
      cur_ += spaces_;
      cur_w_ += sw;
      Append(word_, word_w_);
    } else if (word_w_ <= limit_) {
      // A line without any columns yet is not broken; otherwise an indent too wide to share a line
      // with its word would leave an empty line above it.
      if (cur_w_ > 0) Break();
      Append(word_, word_w_);
    } else {
      if (cur_w_ > 0) Break();
      SplitLongWord();
    }
    spaces_.clear();
    word_.clear();
    word_w_ = 0;
  }

  void SplitLongWord() {
    size_t i = 0;
    while (i < word_.size()) {
      if (word_[i] == ansi::kEsc) {
        const size_t len = ansi::EscapeLength(word_, i);
        Append(std::string_view(word_).substr(i, len), 0);
        i += len;
        continue;
      }
      int w;
      const size_t len = ansi::ClusterLength(word_, i, &w);
      // The second test keeps a cluster wider than the limit from producing an empty line first.
      // At limit 1 a two-column character is still written whole, so a wrapped line can exceed the
      // limit; LayOut measures the lines again for that reason.
      if (cur_w_ + w > limit_ && cur_w_ > 0) Break();
      Append(std::string_view(word_).substr(i, len), w);
      i += len;
    }
  }

  // Escapes are tracked when they enter the line, not when Line reads them. A Break before a
  // pending word must close and reopen only what the finished line holds, not the styles that the
  // word itself brings.
  void Append(std::string_view s, int w) {
    cur_.append(s);
    cur_w_ += w;
    if (s.find(ansi::kEsc) != std::string_view::npos) open_.TrackAll(s);
  }

  void Break() {
    open_.Close(cur_);
    out_.push_back(std::move(cur_));
    cur_ = open_.Reopen();
    // The reopened sequences already in cur_ take no columns, so the count starts at 0.
    cur_w_ = 0;
  }

  int limit_;
  std::vector<std::string>& out_;
  std::string cur_;
  int cur_w_ = 0;
  std::string word_;
  int word_w_ = 0;
  std::string spaces_;
  OpenState open_;
};

// Appends `content` drawn in `prefix`, opening the style again after every
// reset inside it so nested styled text keeps the outer colours.
void AppendStyled(std::string& out, std::string_view content, const std::string& prefix) {
  if (prefix.empty()) {
    out.append(content);
    return;
  }
  size_t i = 0;
  while (i < content.size()) {
    const size_t esc = content.find(ansi::kEsc, i);
    if (esc == std::string_view::npos) {
      out.append(content.substr(i));
      break;
    }
    out.append(content.substr(i, esc - i));
    const size_t len = ansi::EscapeLength(content, esc);
    const std::string_view seq = content.substr(esc, len);
    out.append(seq);
    if (ansi::IsSGRReset(seq)) out += prefix;
    i = esc + len;
  }
}

// Fills `width` columns with whole copies of `s` and makes up the rest with spaces: a two-column
// unit over 5 columns gives two copies and one space. An empty `s` gives spaces only.
std::string Repeat(const std::string& s, int width) {
  const int w = std::max(1, ansi::LineWidth(s));
  std::string out;
  const std::string& unit = s.empty() ? std::string(" ") : s;
  for (int k = 0; k + w <= width; k += w) out += unit;
  for (int k = (width / w) * w; k < width; ++k) out += ' ';
  return out;
}

}  // namespace

// ---- Setters --------------------------------------------------------------

Style Style::WithAttr(unsigned attr, bool on) const {
  Style s = *this;
  s.attrs_ = on ? (attrs_ | attr) : (attrs_ & ~attr);
  return s;
}

Style Style::Bold(bool on) const { return WithAttr(kBold, on); }
Style Style::Faint(bool on) const { return WithAttr(kFaint, on); }
Style Style::Italic(bool on) const { return WithAttr(kItalic, on); }
Style Style::Underline(bool on) const { return WithAttr(kUnderline, on); }
Style Style::Strikethrough(bool on) const { return WithAttr(kStrike, on); }
Style Style::Reverse(bool on) const { return WithAttr(kReverse, on); }

Style Style::Foreground(const Color& c) const {
  Style s = *this;
  s.fg_ = c;
  return s;
}

Style Style::Background(const Color& c) const {
  Style s = *this;
  s.bg_ = c;
  return s;
}

Style Style::Padding(int all) const { return Padding(all, all, all, all); }
Style Style::Padding(int vertical, int horizontal) const {
  return Padding(vertical, horizontal, vertical, horizontal);
}
// The order is top, right, bottom, left, as in margin_ and border_sides_, so index 1 is the right
// side and 3 the left throughout. Negative values become 0 because rendering casts these numbers
// to size_t counts, where a negative one would turn huge.
Style Style::Padding(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.pad_[0] = std::max(0, top);
  s.pad_[1] = std::max(0, right);
  s.pad_[2] = std::max(0, bottom);
  s.pad_[3] = std::max(0, left);
  return s;
}
// The one-side setters pass through the four-side form and so share its clamping.
Style Style::PaddingTop(int n) const { return Padding(n, pad_[1], pad_[2], pad_[3]); }
Style Style::PaddingRight(int n) const { return Padding(pad_[0], n, pad_[2], pad_[3]); }
Style Style::PaddingBottom(int n) const { return Padding(pad_[0], pad_[1], n, pad_[3]); }
Style Style::PaddingLeft(int n) const { return Padding(pad_[0], pad_[1], pad_[2], n); }

Style Style::Margin(int all) const { return Margin(all, all, all, all); }
Style Style::Margin(int vertical, int horizontal) const {
  return Margin(vertical, horizontal, vertical, horizontal);
}
Style Style::Margin(int top, int right, int bottom, int left) const {
  Style s = *this;
  s.margin_[0] = std::max(0, top);
  s.margin_[1] = std::max(0, right);
  s.margin_[2] = std::max(0, bottom);
  s.margin_[3] = std::max(0, left);
  return s;
}

Style Style::Border(const BorderSet& border, bool top, bool right, bool bottom, bool left) const {
  Style s = *this;
  s.border_ = border;
  s.border_sides_[0] = top;
  s.border_sides_[1] = right;
  s.border_sides_[2] = bottom;
  s.border_sides_[3] = left;
  return s;
}

Style Style::BorderForeground(const Color& c) const {
  Style s = *this;
  s.border_fg_ = c;
  return s;
}

Style Style::BorderBackground(const Color& c) const {
  Style s = *this;
  s.border_bg_ = c;
  return s;
}

// The width includes horizontal padding but not border or margin: Width(20) with 2 columns of
// padding on each side wraps text at 16, and left and right borders of one column make the row 22.
// 0 lets the widest line decide.
Style Style::Width(int w) const {
  Style s = *this;
  s.width_ = std::max(0, w);
  return s;
}

// A minimum that counts padding rows but not border or margin; taller content is not cut.
Style Style::Height(int h) const {
  Style s = *this;
  s.height_ = std::max(0, h);
  return s;
}

// Unlike Width, this limits the finished row, border and margin included, by cutting it. 0 means
// no limit.
Style Style::MaxWidth(int w) const {
  Style s = *this;
  s.max_width_ = std::max(0, w);
  return s;
}

Style Style::Align(Position horizontal) const {
  Style s = *this;
  s.align_ = horizontal;
  return s;
}

Style Style::AlignVertical(Position vertical) const {
  Style s = *this;
  s.align_vertical_ = vertical;
  return s;
}

Style Style::Inline(bool on) const {
  Style s = *this;
  s.inline_ = on;
  return s;
}

// An empty border string still counts as one column, because AddBorder draws a space in its place.
// AddMargin uses the same rule, so the three must change together.
int Style::GetHorizontalFrameSize() const {
  int n = pad_[1] + pad_[3] + margin_[1] + margin_[3];
  if (border_sides_[1]) n += std::max(1, ansi::LineWidth(border_.right));
  if (border_sides_[3]) n += std::max(1, ansi::LineWidth(border_.left));
  return n;
}

int Style::GetVerticalFrameSize() const {
  return pad_[0] + pad_[2] + margin_[0] + margin_[2] + (border_sides_[0] ? 1 : 0) +
         (border_sides_[2] ? 1 : 0);
}

// ---- Rendering ------------------------------------------------------------

std::string Style::Render(std::string_view text) const {
  return Render(text, DefaultColorProfile());
}

// The text laid out in lines, before any box is drawn around it.
struct Style::Block {
  std::vector<std::string> lines;
  // Runs parallel to `lines`; PaintLines pairs the two by index.
  std::vector<int> widths;  // of each line, in columns
  int content_w = 0;        // the widest line, or the width less padding
  int block_w = 0;          // content_w with the horizontal padding
};

std::string Style::Render(std::string_view text, ColorProfile profile) const {
  const std::string prefix = TextSGR(profile);
  const std::string s = CleanText(text);
  if (inline_) return RenderInline(s, prefix);
  const Block block = LayOut(s);
  const std::string bg = BackgroundSGR(profile);
  std::string blank;
  ansi::AppendSpaces(blank, block.block_w, bg);
  std::vector<std::string> rows = PaintLines(block, prefix, bg);
  // The order decides what each size covers: height counts padding, and the border encloses both.
  // For "hi" with Padding(1, 2), a full border and Margin(1), the block is 6 columns by 3 rows, 8
  // by 5 with the border and 10 by 7 with the margin.
  AddPadding(rows, blank);
  FillHeight(rows, blank);
  AddBorder(rows, block.block_w, profile);
  AddMargin(rows, block.block_w);
  return JoinRows(rows);
}

std::string Style::TextSGR(ColorProfile profile) const {
  TextAttrs attrs;
  attrs.bold = (attrs_ & kBold) != 0;
  attrs.faint = (attrs_ & kFaint) != 0;
  attrs.italic = (attrs_ & kItalic) != 0;
  attrs.underline = (attrs_ & kUnderline) != 0;
  attrs.reverse = (attrs_ & kReverse) != 0;
  attrs.strike = (attrs_ & kStrike) != 0;
  attrs.fg = fg_;
  attrs.bg = bg_;
  return SGR(attrs, profile);
}

// Blank cells get the background alone, so that underline, reverse and strike-through do not show
// on them.
std::string Style::BackgroundSGR(ColorProfile profile) const {
  TextAttrs background;
  background.bg = bg_;
  return SGR(background, profile);
}

std::string Style::CleanText(std::string_view text) const {
  // Tabs would move the cursor by the terminal's own rule; carriage returns
  // would move it back. Neither belongs in a laid-out block.
  std::string s;
  s.reserve(text.size());
  // An inline style must stay on one row, so newlines are dropped too, with nothing in their
  // place: "a\nb" becomes "ab".
  const char* special = inline_ ? "\t\r\n" : "\t\r";
  for (size_t i = 0; i < text.size();) {
    const size_t k = text.find_first_of(special, i);
    if (k == std::string_view::npos) {
      s.append(text.substr(i));
      break;
    }
    s.append(text.substr(i, k - i));
    // A tab becomes four spaces whatever its column, so the measured width does not depend on tab
    // stops.
    if (text[k] == '\t') s.append(4, ' ');
    i = k + 1;
  }
  return s;
}

std::string Style::RenderInline(const std::string& s, const std::string& prefix) const {
  std::string out;
  // Empty text yields an empty string, without a style opened and closed around nothing.
  if (!s.empty()) {
    out = prefix;
    AppendStyled(out, s, prefix);
    if (!prefix.empty()) out += ansi::kReset;
  }
  return max_width_ > 0 ? Truncate(out, max_width_) : out;
}

Style::Block Style::LayOut(const std::string& s) const {
  const int hpad = pad_[1] + pad_[3];
  Block block;
  // Without a width, or when padding uses all of it, this is 0 or less and lines are not wrapped;
  // the block then grows to its widest line.
  const int wrap_at = width_ > 0 ? width_ - hpad : 0;
  if (wrap_at > 0) {
    Wrapper wrapper(wrap_at, block.lines);
    for (std::string_view l : ansi::SplitLines(s)) wrapper.Line(l);
  } else {
    for (std::string_view l : ansi::SplitLines(s)) block.lines.emplace_back(l);
  }
  block.widths.reserve(block.lines.size());
  block.content_w = std::max(0, width_ > 0 ? width_ - hpad : 0);
  for (const std::string& l : block.lines) {
    block.widths.push_back(ansi::LineWidth(l));
    block.content_w = std::max(block.content_w, block.widths.back());
  }
  block.block_w = block.content_w + hpad;
  return block;
}

std::vector<std::string> Style::PaintLines(const Block& block, const std::string& prefix,
                                           const std::string& bg) const {
  // Spaces look the same in the text style as on the bare background unless
  // the style draws on spaces (underline, reverse, strike-through), so most
  // rows are one styled run.
  const bool one_run = (attrs_ & (kUnderline | kReverse | kStrike)) == 0;
  std::vector<std::string> rows;
  rows.reserve(block.lines.size() + pad_[0] + pad_[2]);
  for (size_t k = 0; k < block.lines.size(); ++k) {
    const std::string& line = block.lines[k];
    // content_w is at least the width of each line, so the gap is never negative. Left, text and
    // right add up to block_w: a line of 4 in a content width of 7, centred with 1 column of
    // padding per side, gets 2 before and 3 after, 9 in all.
    const int gap = block.content_w - block.widths[k];
    const int left = pad_[3] + Before(gap, align_);
    const int right = gap - Before(gap, align_) + pad_[1];
    std::string row;
    row.reserve(line.size() + static_cast<size_t>(block.block_w) + 2 * prefix.size() + 8);
    if (one_run) {
      // A row without columns gets no sequences, so an empty block stays an empty string.
      if (!prefix.empty() && block.block_w > 0) row += prefix;
      row.append(static_cast<size_t>(left), ' ');
      AppendStyled(row, line, prefix);
      row.append(static_cast<size_t>(right), ' ');
      if (!prefix.empty() && block.block_w > 0) row += ansi::kReset;
    } else {
      ansi::AppendSpaces(row, left, bg);
      if (!line.empty()) {
        row += prefix;
        AppendStyled(row, line, prefix);
        row += ansi::kReset;
      }
      ansi::AppendSpaces(row, right, bg);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void Style::AddPadding(std::vector<std::string>& rows, const std::string& blank) const {
  rows.insert(rows.begin(), static_cast<size_t>(pad_[0]), blank);
  rows.insert(rows.end(), static_cast<size_t>(pad_[2]), blank);
}

void Style::FillHeight(std::vector<std::string>& rows, const std::string& blank) const {
  // This also covers a height of 0, where nothing is added. For height 5 and 2 rows centred, 3
  // rows are missing: 1 goes above and 2 below.
  if (static_cast<int>(rows.size()) >= height_) return;
  const int extra = height_ - static_cast<int>(rows.size());
  const int above = Before(extra, align_vertical_);
  rows.insert(rows.begin(), static_cast<size_t>(above), blank);
  rows.insert(rows.end(), static_cast<size_t>(extra - above), blank);
}

void Style::AddBorder(std::vector<std::string>& rows, int block_w, ColorProfile profile) const {
  if (!border_sides_[0] && !border_sides_[1] && !border_sides_[2] && !border_sides_[3]) return;
  TextAttrs border;
  border.fg = border_fg_;
  border.bg = border_bg_;
  const std::string bprefix = SGR(border, profile);
  auto paint = [&](const std::string& chars) {
    // Each painted piece carries its own reset, so border colours do not run into the row beside
    // it.
    return bprefix.empty() ? chars : bprefix + chars + std::string(ansi::kReset);
  };
  const std::string left = border_sides_[3] ? paint(border_.left.empty() ? " " : border_.left) : "";
  const std::string right =
      border_sides_[1] ? paint(border_.right.empty() ? " " : border_.right) : "";
  // The sides go on before the top and bottom edges exist, since those bring their own corners and
  // would otherwise get side pieces as well.
  for (std::string& row : rows) row.insert(0, left).append(right);
  auto edge = [&](const std::string& l, const std::string& mid, const std::string& r) {
    std::string e;
    // A corner is drawn only when its side is, which keeps the edge in step with the rows: without
    // a left border the top line starts directly above the text block.
    if (border_sides_[3]) e += l.empty() ? " " : l;
    e += Repeat(mid, block_w);
    if (border_sides_[1]) e += r.empty() ? " " : r;
    return paint(e);
  };
  if (border_sides_[0]) {
    rows.insert(rows.begin(), edge(border_.top_left, border_.top, border_.top_right));
  }
  if (border_sides_[2]) {
    rows.push_back(edge(border_.bottom_left, border_.bottom, border_.bottom_right));
  }
}

void Style::AddMargin(std::vector<std::string>& rows, int block_w) const {
  if (!margin_[0] && !margin_[1] && !margin_[2] && !margin_[3]) return;
  // Width of a row once border and side margins are on, needed for the blank rows above and below.
  // Margins are plain spaces, so the style's background stops at the border.
  const int full = block_w + margin_[1] + margin_[3] +
                   (border_sides_[1] ? std::max(1, ansi::LineWidth(border_.right)) : 0) +
                   (border_sides_[3] ? std::max(1, ansi::LineWidth(border_.left)) : 0);
  const std::string ml(static_cast<size_t>(margin_[3]), ' ');
  const std::string mr(static_cast<size_t>(margin_[1]), ' ');
  for (std::string& row : rows) row.insert(0, ml).append(mr);
  const std::string mblank(static_cast<size_t>(full), ' ');
  rows.insert(rows.begin(), static_cast<size_t>(margin_[0]), mblank);
  rows.insert(rows.end(), static_cast<size_t>(margin_[2]), mblank);
}

std::string Style::JoinRows(const std::vector<std::string>& rows) const {
  std::string out;
  size_t total = 0;
  for (const std::string& r : rows) total += r.size() + 1;
  out.reserve(total);
  for (size_t k = 0; k < rows.size(); ++k) {
    // Newlines go between rows only, so the result does not end in one and its line count equals
    // the number of rows.
    if (k > 0) out += '\n';
    if (max_width_ > 0) {
      out += Truncate(rows[k], max_width_);
    } else {
      out += rows[k];
    }
  }
  return out;
}

}  // namespace zelvo::tui
