/*
 * Edits text held as a vector of lines without their line feeds, with a cached soft wrap for each
 * line in wraps_ at the same index. A key or paste enters through Update, changes lines_ and the
 * cursor (row_ and byte offset col_), and ends in FitScroll, which settles the top display row.
 * View then draws height_ rows from there and changes nothing. The code relies on there being at
 * least one line, and a change to text or size has to be followed by FitScroll, because View does
 * not scroll.
 */
#include "tui/widgets/text_area.h"

#include <algorithm>

#include "tui/ansi.h"
#include "tui/widgets/soft_wrap.h"
#include "tui/widgets/text_edit.h"

namespace zelvo::tui {

namespace te = textedit;
namespace sw = softwrap;

namespace {

constexpr int kTabWidth = 4;

std::string Spaces(int n) { return n > 0 ? std::string(static_cast<size_t>(n), ' ') : ""; }

std::string RenderIf(const Style& s, const std::string& text) {
  return text.empty() ? std::string() : s.Render(text);
}

}  // namespace

TextAreaStyle DefaultFocusedTextAreaStyle() {
  TextAreaStyle s;
  s.cursor_line = Style().Background(Color::Indexed(236));
  s.placeholder = Style().Foreground(Color::Indexed(240));
  s.prompt = Style().Foreground(Color::Indexed(244));
  s.line_number = Style().Foreground(Color::Indexed(240));
  s.cursor_line_number = Style().Foreground(Color::Indexed(250));
  s.end_of_buffer = Style().Foreground(Color::Indexed(236));
  return s;
}

TextAreaStyle DefaultBlurredTextAreaStyle() {
  TextAreaStyle s;
  s.text = Style().Foreground(Color::Indexed(245));
  s.cursor_line = Style().Foreground(Color::Indexed(245));
  s.placeholder = Style().Foreground(Color::Indexed(240));
  s.prompt = Style().Foreground(Color::Indexed(238));
  s.line_number = Style().Foreground(Color::Indexed(238));
  s.cursor_line_number = Style().Foreground(Color::Indexed(238));
  s.end_of_buffer = Style().Foreground(Color::Indexed(236));
  return s;
}

TextArea::TextArea()
    : focused_style_(DefaultFocusedTextAreaStyle()),
      blurred_style_(DefaultBlurredTextAreaStyle()) {}

void TextArea::SetPlaceholder(std::string_view text) {
  placeholder_ = te::Clean(text, /*single_line=*/false, kTabWidth);
}

void TextArea::SetWidth(int width) {
  // Cached wraps are not cleared here; Rows sees that their width no longer matches and wraps a
  // line again when it is next needed.
  width_ = std::max(width, 1);
  FitScroll();
}

void TextArea::SetHeight(int height) {
  // FitScroll subtracts 1 from the height as an unsigned number, so it must not be 0.
  height_ = std::clamp(height, 1, kTextAreaMaxHeight);
  FitScroll();
}

void TextArea::SetPrompt(std::string_view prompt) {
  prompt_ = te::Clean(prompt, /*single_line=*/true, 1);
  prompt_width_ = ansi::LineWidth(prompt_);
  FitScroll();
}

void TextArea::SetShowLineNumbers(bool on) {
  line_numbers_ = on;
  FitScroll();
}

Cmd TextArea::Focus() { return cursor_.Focus(); }
void TextArea::Blur() { cursor_.Blur(); }

std::string TextArea::Value() const {
  size_t total = lines_.size() - 1;
  for (const auto& l : lines_) total += l.size();
  std::string out;
  out.reserve(total);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines_[i];
  }
  return out;
}

void TextArea::Reset() {
  lines_.assign(1, std::string());
  wraps_.assign(1, Wrap());
  count_ = 0;
  bytes_ = 0;
  row_ = col_ = 0;
  want_x_ = -1;
  top_line_ = top_row_ = 0;
}

void TextArea::SetValue(std::string_view text) {
  Reset();
  InsertString(text);
}

void TextArea::InsertString(std::string_view text) {
  std::string clean = te::Clean(text, /*single_line=*/false, kTabWidth);
  if (char_limit_ > 0) {
    const auto limit = static_cast<size_t>(char_limit_);
    // With a limit of 10 and a count of 8, the first 2 runes are kept. The comparison comes first
    // because limit - count_ is unsigned and would wrap if the count were past the limit.
    clean.resize(te::RunePrefix(clean, count_ >= limit ? 0 : limit - count_));
  }
  Insert(clean);
  want_x_ = -1;
  FitScroll();
}

int TextArea::CursorColumn() const {
  int n = 0;
  for (size_t i = 0; i < col_; i = te::NextCluster(lines_[row_], i)) ++n;
  return n;
}

void TextArea::CursorStart() {
  row_ = col_ = 0;
  want_x_ = -1;
  FitScroll();
}

void TextArea::CursorEnd() {
  row_ = lines_.size() - 1;
  col_ = lines_[row_].size();
  want_x_ = -1;
  FitScroll();
}

// Leaves room for at least three digits and a space, so the gutter is 4 columns up to 999 lines
// and 5 at 1000. Crossing that mark can change TextWidth, which makes wraps cached at the old
// width stale.
int TextArea::GutterWidth() const {
  if (!line_numbers_) return 0;
  int digits = 1;
  for (size_t n = lines_.size(); n >= 10; n /= 10) ++digits;
  return std::max(digits, 3) + 1;
}

int TextArea::TextWidth() const { return std::max(width_ - prompt_width_ - GutterWidth(), 1); }

// Returns the cached row starts, wrapping the line first if the cached width is not the current
// one. The reference is good until the line is wrapped again or wraps_ changes, so don't hold it
// across an edit.
const std::vector<uint32_t>& TextArea::Rows(size_t line) {
  Wrap& w = wraps_[line];
  const int tw = TextWidth();
  if (w.width != tw) {
    w.starts = sw::WrapLine(lines_[line], tw);
    w.width = tw;
  }
  return w.starts;
}

// The const counterpart of Rows for drawing: it cannot refresh the cache, so it wraps into a copy
// when the width differs. It also leaves out the trailing empty row unless the cursor is at the
// end of that line, the same condition ShownRows uses for scrolling.
std::vector<uint32_t> TextArea::RowsOf(size_t line) const {
  const Wrap& w = wraps_[line];
  std::vector<uint32_t> starts =
      w.width == TextWidth() ? w.starts : sw::WrapLine(lines_[line], TextWidth());
  if (Phantom(starts, line) && !(line == row_ && col_ == lines_[line].size())) starts.pop_back();
  return starts;
}

bool TextArea::Phantom(const std::vector<uint32_t>& starts, size_t line) const {
  // An empty line wraps to {0}, where the start also equals the size; the size check keeps its one
  // row. "four" at width 4 wraps to {0, 4} and does have the extra row.
  return starts.size() > 1 && starts.back() == lines_[line].size();
}

size_t TextArea::RealRows(size_t line) {
  const auto& starts = Rows(line);
  return starts.size() - (Phantom(starts, line) ? 1 : 0);
}

size_t TextArea::ShownRows(size_t line) {
  if (line == row_ && col_ == lines_[line].size()) return Rows(line).size();
  return RealRows(line);
}

// Call this after lines_[line] has changed but while its wrap still describes the old text; Rewrap
// needs both. pos, removed and inserted are in bytes.
void TextArea::Edited(size_t line, size_t pos, size_t removed, size_t inserted) {
  Wrap& w = wraps_[line];
  if (w.width != TextWidth()) {
    // TextWidth is at least 1, so -1 makes the next Rows call wrap the line in full. Keeping the
    // old width would bring back outdated starts if the area returned to that width.
    w.width = -1;
    return;
  }
  w.starts = sw::Rewrap(lines_[line], w.starts, w.width, pos, removed, inserted);
}

int TextArea::CursorX() {
  const auto& starts = Rows(row_);
  const size_t r = sw::RowOf(starts, col_);
  return ansi::LineWidth(std::string_view(lines_[row_]).substr(starts[r], col_ - starts[r]));
}

void TextArea::MoveVertical(int delta) {
  // The wanted column survives a run of vertical moves, so passing through a short line or
  // stopping at the end of the text does not lose it. HandleKey clears it after the other keys it
  // handles.
  if (want_x_ < 0) want_x_ = CursorX();
  size_t r = sw::RowOf(Rows(row_), col_);
  for (; delta > 0; --delta) {
    if (r + 1 < ShownRows(row_)) {
      ++r;
    } else if (row_ + 1 < lines_.size()) {
      ++row_;
      r = 0;
    } else {
      col_ = lines_[row_].size();  // already on the last row: go to its end
      return;
    }
  }
  for (; delta < 0; ++delta) {
    if (r > 0) {
      --r;
    } else if (row_ > 0) {
      --row_;
      r = RealRows(row_) - 1;
    } else {
      col_ = 0;  // already on the first row: go to its start
      return;
    }
  }
  col_ = sw::ColAt(lines_[row_], Rows(row_), r, want_x_);
}

// Does no cleaning or limit check itself; callers do that first. With the cursor between "ab" and
// "cd", inserting "x", a line feed and "y" leaves the lines "abx" and "ycd", with the cursor at
// offset 1 of the second.
void TextArea::Insert(std::string_view clean) {
  if (clean.empty()) return;
  count_ += te::RuneCount(clean);
  bytes_ += clean.size();
  std::string& line = lines_[row_];
  const size_t nl = clean.find('\n');
  if (nl == std::string_view::npos) {
    line.insert(col_, clean);
    Edited(row_, col_, 0, clean.size());
    col_ += clean.size();
  } else {
    std::string tail = line.substr(col_);
    line.resize(col_);
    line.append(clean.substr(0, nl));
    Touched(row_);
    std::vector<std::string> fresh;
    size_t start = nl + 1;
    while (true) {
      const size_t next = clean.find('\n', start);
      if (next == std::string_view::npos) {
        fresh.emplace_back(clean.substr(start));
        break;
      }
      fresh.emplace_back(clean.substr(start, next - start));
      start = next + 1;
    }
    // Taken before the tail is appended, so the cursor ends up between the inserted text and the
    // tail.
    col_ = fresh.back().size();
    fresh.back() += tail;
    const auto at = static_cast<std::ptrdiff_t>(row_ + 1);
    const size_t added = fresh.size();
    // This may reallocate lines_ and leave the reference `line` dangling, so the code below looks
    // the line up again.
    lines_.insert(lines_.begin() + at, std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    wraps_.insert(wraps_.begin() + at, added, Wrap());
    row_ += added;
  }
  // Inserted text may have joined the cluster after it (a combining mark).
  const std::string& cur = lines_[row_];
  if (col_ < cur.size()) col_ = te::PrevCluster(cur, te::NextCluster(cur, col_));
}

void TextArea::EraseInLine(size_t from, size_t to) {
  if (from >= to) return;
  std::string& line = lines_[row_];
  count_ -= te::RuneCount(std::string_view(line).substr(from, to - from));
  bytes_ -= to - from;
  line.erase(from, to - from);
  col_ = from;
  Edited(row_, from, to - from, 0);
}

// Needs a line after `line`. The line feed between the two takes one off both counts; the joined
// text was counted already. The cursor is left alone, so callers place it.
void TextArea::JoinWithNext(size_t line) {
  const size_t at_end = lines_[line].size();
  lines_[line] += lines_[line + 1];
  // The join is reported as an insertion at the old end of the line. This has to come before the
  // erase, which removes the line whose size is read here.
  Edited(line, at_end, 0, lines_[line + 1].size());
  const auto at = static_cast<std::ptrdiff_t>(line + 1);
  lines_.erase(lines_.begin() + at);
  wraps_.erase(wraps_.begin() + at);
  --count_;
  --bytes_;
}

// Tries the bindings in order, so a key bound twice does the earlier action, and an unbound key is
// typed if it is text. False means nothing changed.
bool TextArea::HandleKey(const KeyMsg& key) {
  const auto& k = keys_;
  std::string& line = lines_[row_];
  bool vertical = false;
  if (k.char_forward.Matches(key)) {
    if (col_ < line.size()) {
      col_ = te::NextCluster(line, col_);
    } else if (row_ + 1 < lines_.size()) {
      ++row_;
      col_ = 0;
    }
  } else if (k.char_backward.Matches(key)) {
    if (col_ > 0) {
      col_ = te::PrevCluster(line, col_);
    } else if (row_ > 0) {
      --row_;
      col_ = lines_[row_].size();
    }
  } else if (k.word_forward.Matches(key)) {
    if (col_ >= line.size() && row_ + 1 < lines_.size()) {
      ++row_;
      col_ = 0;
    }
    col_ = te::WordRight(lines_[row_], col_);
  } else if (k.word_backward.Matches(key)) {
    if (col_ == 0 && row_ > 0) {
      --row_;
      col_ = lines_[row_].size();
    }
    col_ = te::WordLeft(lines_[row_], col_);
  } else if (k.line_next.Matches(key)) {
    MoveVertical(1);
    vertical = true;
  } else if (k.line_previous.Matches(key)) {
    MoveVertical(-1);
    vertical = true;
  } else if (k.page_down.Matches(key)) {
    MoveVertical(height_);
    vertical = true;
  } else if (k.page_up.Matches(key)) {
    MoveVertical(-height_);
    vertical = true;
  } else if (k.delete_word_backward.Matches(key) || k.delete_char_backward.Matches(key)) {
    if (col_ == 0) {
      if (row_ > 0) {
        --row_;
        // The end of the previous line has to be read before the join, which makes that line
        // longer.
        col_ = lines_[row_].size();
        JoinWithNext(row_);
      }
    } else {
      const bool word = k.delete_word_backward.Matches(key);
      EraseInLine(word ? te::WordLeft(line, col_) : te::PrevCluster(line, col_), col_);
    }
  } else if (k.delete_word_forward.Matches(key) || k.delete_char_forward.Matches(key)) {
    if (col_ >= line.size()) {
      if (row_ + 1 < lines_.size()) JoinWithNext(row_);
    } else {
      const bool word = k.delete_word_forward.Matches(key);
      const size_t at = col_;
      EraseInLine(at, word ? te::WordRight(line, at) : te::NextCluster(line, at));
    }
  } else if (k.delete_after_cursor.Matches(key)) {
    EraseInLine(col_, line.size());
  } else if (k.delete_before_cursor.Matches(key)) {
    EraseInLine(0, col_);
  } else if (k.insert_newline.Matches(key)) {
    if (char_limit_ == 0 || count_ < static_cast<size_t>(char_limit_)) Insert("\n");
  } else if (k.line_start.Matches(key)) {
    col_ = 0;
  } else if (k.line_end.Matches(key)) {
    col_ = line.size();
  } else if (k.input_begin.Matches(key)) {
    row_ = col_ = 0;
  } else if (k.input_end.Matches(key)) {
    row_ = lines_.size() - 1;
    col_ = lines_[row_].size();
  } else if (te::IsTextKey(key.key)) {
    InsertString(key.key);
  } else {
    return false;
  }
  // A join may merge clusters around the cursor: keep it on a boundary.
  const std::string& cur = lines_[row_];
  if (col_ > 0 && col_ < cur.size()) col_ = te::PrevCluster(cur, te::NextCluster(cur, col_));
  if (!vertical) want_x_ = -1;
  FitScroll();
  return true;
}

// Restores three rules after a change: the top is an existing row, the cursor's row is inside the
// window, and rows below the text stay blank only when nothing is hidden above. A top that already
// meets them stays put.
void TextArea::FitScroll() {
  if (top_line_ >= lines_.size()) {
    top_line_ = lines_.size() - 1;
    top_row_ = 0;
  }
  top_row_ = std::min(top_row_, ShownRows(top_line_) - 1);
  const size_t r = sw::RowOf(Rows(row_), col_);
  const auto h = static_cast<size_t>(height_);
  if (row_ < top_line_ || (row_ == top_line_ && r < top_row_)) {
    top_line_ = row_;
    top_row_ = r;
  } else {
    bool visible = false;
    // A line takes at least one row, so a cursor h or more lines down is out of view without
    // adding up the lines between.
    if (row_ - top_line_ < h) {
      size_t n = r;  // rows from the top row to the cursor row
      for (size_t l = top_line_; l < row_; ++l) n += ShownRows(l);
      visible = n - top_row_ < h;
    }
    if (!visible) {
      // The cursor row becomes the last row shown.
      size_t line = row_;
      size_t rr = r;
      // Walks up h - 1 rows from the cursor. With h = 5 and the cursor on row 1, back goes from 4
      // to 2; if the line above has 4 rows, rr = 3 - 2 = 1, and its rows 1 to 3 plus rows 0 and 1
      // fill the window.
      size_t back = h - 1;
      while (back > 0) {
        if (rr >= back) {
          rr -= back;
          break;
        }
        back -= rr + 1;
        if (line == 0) {
          rr = 0;
          break;
        }
        --line;
        rr = ShownRows(line) - 1;
      }
      top_line_ = line;
      top_row_ = rr;
    }
  }
  // No blank rows at the bottom while there is text above the top.
  size_t shown = 0;
  for (size_t l = top_line_; l < lines_.size() && shown < h; ++l) {
    shown += ShownRows(l) - (l == top_line_ ? top_row_ : 0);
  }
  // Moving the top up cannot hide the cursor, because every row from the top to the end of the
  // text already fits with room to spare.
  while (shown < h && (top_line_ > 0 || top_row_ > 0)) {
    if (top_row_ > 0) {
      --top_row_;
    } else {
      --top_line_;
      top_row_ = ShownRows(top_line_) - 1;
    }
    ++shown;
  }
}

Cmd TextArea::Update(const Msg& msg) {
  if (!Focused()) return {};
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
    return HandleKey(*key) ? cursor_.Reset() : Cmd();
  }
  if (const auto* paste = std::any_cast<PasteMsg>(&msg)) {
    InsertString(paste->text);
    return cursor_.Reset();
  }
  return cursor_.Update(msg);
}

std::string TextArea::Gutter(const TextAreaStyle& st, int number, bool cursor_line) const {
  if (!line_numbers_) return "";
  // GutterWidth includes the space after the number. Number 0 gives a blank gutter of the same
  // width, which keeps the text of continued rows aligned.
  const int w = GutterWidth() - 1;
  std::string digits = number > 0 ? std::to_string(number) : "";
  std::string text = Spaces(w - static_cast<int>(digits.size())) + digits + " ";
  return (cursor_line ? st.cursor_line_number : st.line_number).Render(text);
}

// The base style goes around the whole row: rendering re-opens it after the
// reset that ends each inner part.
std::string TextArea::RenderRow(const TextAreaStyle& st, size_t line, size_t row,
                                const std::vector<uint32_t>& starts) const {
  const std::string& s = lines_[line];
  const size_t b = starts[row];
  const size_t e = sw::RowEnd(starts, row, s.size());
  const bool cursor_row = line == row_ && sw::RowOf(starts, col_) == row;
  std::string out = RenderIf(st.prompt, prompt_);
  out += Gutter(st, row == 0 ? static_cast<int>(line) + 1 : 0, line == row_);
  const int tw = TextWidth();
  if (!cursor_row) {
    std::string text = s.substr(b, e - b);
    text += Spaces(tw - ansi::LineWidth(text));
    return st.base.Render(out + st.text.Render(text));
  }
  std::string before = s.substr(b, col_ - b);
  std::string cell = " ";
  size_t after_at = col_;
  if (col_ < e) {
    after_at = te::NextCluster(s, col_);
    cell = s.substr(col_, after_at - col_);
  }
  std::string after = s.substr(after_at, e > after_at ? e - after_at : 0);
  const int used = ansi::LineWidth(before) + ansi::LineWidth(cell) + ansi::LineWidth(after);
  after += Spaces(tw - used);
  out += RenderIf(st.cursor_line, before);
  out += cursor_.View(cell, st.cursor_line);
  out += RenderIf(st.cursor_line, after);
  return st.base.Render(out);
}

// Works in two passes: it first wraps just enough of the placeholder to fill height_ rows, then
// pads and styles them, with leftover rows in the end_of_buffer style.
std::string TextArea::PlaceholderView(const TextAreaStyle& st) const {
  const int tw = TextWidth();
  std::vector<std::string> rows;
  size_t start = 0;
  while (rows.size() < static_cast<size_t>(height_)) {
    const size_t nl = placeholder_.find('\n', start);
    const std::string_view line =
        std::string_view(placeholder_)
            .substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    const auto starts = sw::WrapLine(line, tw);
    for (size_t r = 0; r < starts.size() && rows.size() < static_cast<size_t>(height_); ++r) {
      rows.emplace_back(line.substr(starts[r], sw::RowEnd(starts, r, line.size()) - starts[r]));
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string out;
  const std::string prompt = RenderIf(st.prompt, prompt_);
  for (int i = 0; i < height_; ++i) {
    if (i > 0) out += '\n';
    std::string row = prompt + Gutter(st, i == 0 ? 1 : 0, i == 0);
    if (static_cast<size_t>(i) >= rows.size()) {
      out += st.base.Render(row + st.end_of_buffer.Render(Spaces(tw)));
      continue;
    }
    std::string text = rows[static_cast<size_t>(i)];
    // Measured before the first cluster is cut off below, so cursor cell, text and padding
    // together still fill tw columns.
    const int pad = tw - ansi::LineWidth(text);
    if (i == 0 && Focused() && !text.empty()) {
      const size_t first = te::NextCluster(text, 0);
      row += cursor_.View(text.substr(0, first), st.placeholder);
      text.erase(0, first);
    }
    text += Spaces(pad);
    row += st.placeholder.Render(text);
    out += st.base.Render(row);
  }
  return out;
}

std::string TextArea::View() const {
  const TextAreaStyle& st = Focused() ? focused_style_ : blurred_style_;
  // count_ includes line feeds, so a text of a single line feed already hides the placeholder.
  if (count_ == 0 && !placeholder_.empty()) return PlaceholderView(st);
  std::string out;
  size_t line = top_line_;
  size_t row = top_row_;
  std::vector<uint32_t> starts = line < lines_.size() ? RowsOf(line) : std::vector<uint32_t>{0};
  if (row >= starts.size()) {  // the top was the empty row the cursor has left
    row = 0;
    if (++line < lines_.size()) starts = RowsOf(line);
  }
  const std::string eob = st.base.Render(RenderIf(st.prompt, prompt_) + Gutter(st, 0, false) +
                                         st.end_of_buffer.Render(Spaces(TextWidth())));
  for (int i = 0; i < height_; ++i) {
    if (i > 0) out += '\n';
    if (line >= lines_.size()) {
      out += eob;
      continue;
    }
    out += RenderRow(st, line, row, starts);
    // starts belongs to one line and has to be replaced on moving to the next, or RenderRow would
    // cut that line at the wrong offsets.
    if (++row >= starts.size()) {
      row = 0;
      if (++line < lines_.size()) starts = RowsOf(line);
    }
  }
  return out;
}

}  // namespace zelvo::tui
