// A multi-line text area with soft wrap.
//
//   tui::TextArea body;
//   body.SetPlaceholder("Write markdown…");
//   body.SetCharLimit(131072);
//   body.SetWidth(60);
//   body.SetHeight(10);
//   body.SetShowLineNumbers(false);
//   tui::Cmd blink = body.Focus();
//   ...  body.Update(msg)  ...  body.View()  ...  body.Value()
//
// Lines are wrapped at word boundaries to the text width (the width less the
// prompt and line numbers; words longer than a row are split). The view is
// exactly Width() columns by Height() rows and scrolls to keep the cursor in
// sight. Edits cost time in proportion to the edited line and the visible
// rows, not to the whole text, so a pasted 256 KiB message stays responsive.
// Typed and pasted text is cleaned: control characters removed, CR LF read as
// a line break, tabs as four spaces. A blurred area ignores every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"
#include "tui/widgets/cursor.h"
#include "tui/widgets/key_binding.h"

namespace zelvo::tui {

inline constexpr int kTextAreaMaxHeight = 99;

// The looks of the area in one focus state. Every style but `base` applies to
// its part of a row; `base` applies over all of them.
struct TextAreaStyle {
  Style base;
  Style text;
  Style cursor_line;  // the text of the row holding the cursor
  Style placeholder;
  Style prompt;
  Style line_number;
  Style cursor_line_number;  // the number of the line holding the cursor
  Style end_of_buffer;       // rows below the last line
};

// Defaults: a shaded cursor row and grey line numbers and placeholder while focused.
TextAreaStyle DefaultFocusedTextAreaStyle();
TextAreaStyle DefaultBlurredTextAreaStyle();

struct TextAreaKeyMap {
  KeyBinding char_forward{{"right", "ctrl+f"}, "→", "right"};
  KeyBinding char_backward{{"left", "ctrl+b"}, "←", "left"};
  KeyBinding word_forward{{"alt+right", "ctrl+right", "alt+f"}, "alt+→", "word right"};
  KeyBinding word_backward{{"alt+left", "ctrl+left", "alt+b"}, "alt+←", "word left"};
  KeyBinding line_next{{"down", "ctrl+n"}, "↓", "down"};
  KeyBinding line_previous{{"up", "ctrl+p"}, "↑", "up"};
  KeyBinding page_down{{"pgdown"}, "pgdn", "page down"};
  KeyBinding page_up{{"pgup"}, "pgup", "page up"};
  KeyBinding delete_word_backward{{"alt+backspace", "ctrl+w"}, "^w", "delete word"};
  KeyBinding delete_word_forward{{"alt+delete", "alt+d"}, "alt+d", "delete word forward"};
  KeyBinding delete_after_cursor{{"ctrl+k"}, "^k", "delete to line end"};
  KeyBinding delete_before_cursor{{"ctrl+u"}, "^u", "delete to line start"};
  KeyBinding insert_newline{{"enter", "ctrl+m"}, "⏎", "new line"};
  KeyBinding delete_char_backward{{"backspace", "ctrl+h"}, "⌫", "delete"};
  KeyBinding delete_char_forward{{"delete", "ctrl+d"}, "del", "delete forward"};
  KeyBinding line_start{{"home", "ctrl+a"}, "home", "line start"};
  KeyBinding line_end{{"end", "ctrl+e"}, "end", "line end"};
  KeyBinding input_begin{{"alt+<", "ctrl+home"}, "alt+<", "text start"};
  KeyBinding input_end{{"alt+>", "ctrl+end"}, "alt+>", "text end"};
};

class TextArea {
 public:
  TextArea();

  // ---- Options ----
  void SetPlaceholder(std::string_view text);
  const std::string& Placeholder() const { return placeholder_; }
  // The most code points the text may hold, line breaks included; 0 for no limit.
  void SetCharLimit(int limit) { char_limit_ = limit > 0 ? limit : 0; }
  int CharLimit() const { return char_limit_; }
  // Total columns, prompt and line numbers included.
  void SetWidth(int width);
  int Width() const { return width_; }
  // Rows, between 1 and kTextAreaMaxHeight.
  void SetHeight(int height);
  int Height() const { return height_; }
  // Drawn at the start of every row ("┃ " by default).
  void SetPrompt(std::string_view prompt);
  void SetShowLineNumbers(bool on);
  bool ShowLineNumbers() const { return line_numbers_; }
  void SetFocusedStyle(TextAreaStyle s) { focused_style_ = std::move(s); }
  void SetBlurredStyle(TextAreaStyle s) { blurred_style_ = std::move(s); }
  const TextAreaStyle& FocusedStyle() const { return focused_style_; }
  const TextAreaStyle& BlurredStyle() const { return blurred_style_; }
  void SetCursorStyle(Style s) { cursor_.SetStyle(std::move(s)); }
  Cmd SetCursorMode(CursorMode mode) { return cursor_.SetMode(mode); }
  void SetKeyMap(TextAreaKeyMap keys) { keys_ = std::move(keys); }
  const TextAreaKeyMap& KeyMap() const { return keys_; }

  // ---- Focus ----
  Cmd Focus();
  void Blur();
  bool Focused() const { return cursor_.Focused(); }
  int id() const { return cursor_.id(); }

  // ---- Text and cursor ----
  // The text, lines joined by "\n".
  std::string Value() const;
  // Replaces the text (cleaned, cut to the limit); the cursor goes to its end.
  void SetValue(std::string_view text);
  // Inserts at the cursor (cleaned, cut to the room left under the limit).
  void InsertString(std::string_view text);
  void Reset();
  // Code points in the text, line breaks included.
  size_t Length() const { return count_; }
  // Bytes of Value(), kept as the text changes (no copy of the text needed).
  size_t Bytes() const { return bytes_; }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  // The cursor's line and its column in grapheme clusters.
  int CursorLine() const { return static_cast<int>(row_); }
  int CursorColumn() const;
  void CursorStart();
  void CursorEnd();

  // ---- Model ----
  Cmd Update(const Msg& msg);
  std::string View() const;

 private:
  struct Wrap {
    int width = -1;                // text width this was computed for; -1: stale
    std::vector<uint32_t> starts;  // byte offset of each row, the first is 0
  };
  int TextWidth() const;
  int GutterWidth() const;
  const std::vector<uint32_t>& Rows(size_t line);
  // The rows `line` shows. A full last row is followed by an empty row for
  // the cursor (see soft_wrap.h), shown only while the cursor is at that
  // line's end, so no row appears that is not in the text.
  std::vector<uint32_t> RowsOf(size_t line) const;
  bool Phantom(const std::vector<uint32_t>& starts, size_t line) const;
  // Rows(line) without that empty row, and as shown.
  size_t RealRows(size_t line);
  size_t ShownRows(size_t line);
  int CursorX();
  void MoveVertical(int delta);
  bool HandleKey(const KeyMsg& key);
  void Insert(std::string_view clean);
  void EraseInLine(size_t from, size_t to);
  void JoinWithNext(size_t line);
  // Keeps the wrap of `line` current after `removed` bytes at `pos` became `inserted` bytes.
  void Edited(size_t line, size_t pos, size_t removed, size_t inserted);
  void Touched(size_t line) { wraps_[line].width = -1; }
  void FitScroll();
  std::string RenderRow(const TextAreaStyle& st, size_t line, size_t row,
                        const std::vector<uint32_t>& starts) const;
  std::string PlaceholderView(const TextAreaStyle& st) const;
  std::string Gutter(const TextAreaStyle& st, int number, bool cursor_line) const;

  std::string placeholder_;
  int char_limit_ = 0;
  int width_ = 40;
  int height_ = 6;
  std::string prompt_ = "┃ ";
  int prompt_width_ = 2;
  bool line_numbers_ = true;
  TextAreaStyle focused_style_;
  TextAreaStyle blurred_style_;
  Cursor cursor_;
  TextAreaKeyMap keys_;

  std::vector<std::string> lines_{std::string()};
  std::vector<Wrap> wraps_{Wrap()};
  size_t count_ = 0;     // code points, line breaks included
  size_t bytes_ = 0;     // bytes, line breaks included
  size_t row_ = 0;       // cursor line
  size_t col_ = 0;       // cursor byte offset in its line, on a cluster boundary
  int want_x_ = -1;      // column kept while moving up and down; -1: the cursor's own
  size_t top_line_ = 0;  // first shown row: line and wrapped row within it
  size_t top_row_ = 0;
};

}  // namespace zelvo::tui
