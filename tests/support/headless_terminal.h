// A terminal without a window (libvterm): bytes in, screen text and modes out.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::testutil {

// How one cell is drawn. Colours are 0xrrggbb (palette colours resolved to
// the terminal's values); nullopt is the terminal's default colour.
struct CellAttrs {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;
  std::optional<uint32_t> fg;
  std::optional<uint32_t> bg;
  bool operator==(const CellAttrs&) const = default;
};

class HeadlessTerminal {
 public:
  HeadlessTerminal(int cols, int rows);
  ~HeadlessTerminal();
  HeadlessTerminal(const HeadlessTerminal&) = delete;
  HeadlessTerminal& operator=(const HeadlessTerminal&) = delete;

  // Interprets bytes a program wrote to the terminal.
  void Write(std::string_view bytes);
  void Resize(int cols, int rows);

  // The screen, one string per row, trailing blanks removed.
  std::vector<std::string> Lines() const;
  // Lines() joined with '\n', trailing empty rows removed.
  std::string Text() const;
  // The attributes of the cell at 0-based `col`, `row`.
  CellAttrs AttrsAt(int col, int row) const;

  bool AltScreen() const { return alt_screen_; }
  bool CursorVisible() const { return cursor_visible_; }
  // 0 none, 1 clicks, 2 drags (cell motion), 3 all motion.
  int MouseMode() const { return mouse_mode_; }
  // Rows pushed off the top of the screen by scrolling since the start.
  int ScrolledRows() const { return scrolled_rows_; }
  // What the terminal answered to queries, taken out.
  std::string TakeReplies();

 private:
  static int OnTermProp(VTermProp prop, VTermValue* val, void* user);
  static int OnPushLine(int cols, const VTermScreenCell* cells, void* user);
  static void OnOutput(const char* s, size_t len, void* user);

  VTerm* vt_;
  VTermScreen* screen_;
  int cols_, rows_;
  bool alt_screen_ = false;
  bool cursor_visible_ = true;
  int mouse_mode_ = 0;
  int scrolled_rows_ = 0;
  std::string replies_;
  VTermScreenCallbacks callbacks_{};
};

}  // namespace zelvo::testutil
