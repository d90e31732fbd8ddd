// Styled blocks of text.
//
// A Style is an immutable value; every setter returns a changed copy:
//   const tui::Style panel = tui::Style()
//       .Background("#151b18").Padding(1, 2)
//       .Border(tui::RoundedBorder()).BorderForeground("#2a3530");
//   std::string box = panel.Width(40).Render("hello");
//
// Render lays the text out in this order: tabs become four spaces; with a
// width, lines are word-wrapped to width − horizontal padding (breaking at
// spaces, splitting words longer than a line); every line is styled on its own
// and padded to the block's width by the alignment; padding is added around it
// (with the background colour), then blank lines up to the height, then the
// border, then the margin (plain spaces). A block is always rectangular.
//
// Frame sizes follow: Width(w) is the block's width including padding,
// excluding border and margin; a rounded border with Padding(1, 2) adds 6
// columns, Padding(0, 1) adds 2, a border with Padding(0, 1) adds 4.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/color.h"
#include "tui/layout.h"
#include "tui/width.h"

namespace zelvo::tui {

// The characters of a border.
struct BorderSet {
  std::string top, bottom, left, right;
  std::string top_left, top_right, bottom_left, bottom_right;
  bool operator==(const BorderSet&) const = default;
};

BorderSet NormalBorder();   // ─ │ ┌ ┐ └ ┘
BorderSet RoundedBorder();  // ─ │ ╭ ╮ ╰ ╯
BorderSet DoubleBorder();   // ═ ║ ╔ ╗ ╚ ╝

class Style {
 public:
  // ---- Text attributes ----
  Style Bold(bool on = true) const;
  Style Faint(bool on = true) const;
  Style Italic(bool on = true) const;
  Style Underline(bool on = true) const;
  Style Strikethrough(bool on = true) const;
  Style Reverse(bool on = true) const;
  Style Foreground(const Color& c) const;
  Style Background(const Color& c) const;

  // ---- Box ----
  // CSS order: all; vertical, horizontal; top, right, bottom, left.
  Style Padding(int all) const;
  Style Padding(int vertical, int horizontal) const;
  Style Padding(int top, int right, int bottom, int left) const;
  Style PaddingTop(int n) const;
  Style PaddingRight(int n) const;
  Style PaddingBottom(int n) const;
  Style PaddingLeft(int n) const;
  Style Margin(int all) const;
  Style Margin(int vertical, int horizontal) const;
  Style Margin(int top, int right, int bottom, int left) const;
  // A border on the given sides (all four by default).
  Style Border(const BorderSet& border, bool top = true, bool right = true, bool bottom = true,
               bool left = true) const;
  Style BorderForeground(const Color& c) const;
  Style BorderBackground(const Color& c) const;

  // ---- Size and alignment ----
  // Block width including padding (0: as wide as the widest line).
  Style Width(int w) const;
  // Minimum block height including padding (0: as tall as the text).
  Style Height(int h) const;
  // Cuts every rendered line (border and margin included) to at most w columns (0: no limit).
  Style MaxWidth(int w) const;
  // Horizontal placement of lines narrower than the block.
  Style Align(Position horizontal) const;
  // Vertical placement of the text when Height adds rows.
  Style AlignVertical(Position vertical) const;
  // One line: newlines are dropped and padding, margin, border and size ignored.
  Style Inline(bool on = true) const;

  // ---- Rendering ----
  // Renders with the process-wide DefaultColorProfile().
  std::string Render(std::string_view text) const;
  std::string Render(std::string_view text, ColorProfile profile) const;

  // ---- Reading back ----
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  const Color& GetForeground() const { return fg_; }
  const Color& GetBackground() const { return bg_; }
  // Columns / rows added by padding, border and margin together.
  int GetHorizontalFrameSize() const;
  int GetVerticalFrameSize() const;
  int GetHorizontalPadding() const { return pad_[1] + pad_[3]; }
  int GetVerticalPadding() const { return pad_[0] + pad_[2]; }

 private:
  enum Attr : unsigned {
    kBold = 1,
    kFaint = 2,
    kItalic = 4,
    kUnderline = 8,
    kStrike = 16,
    kReverse = 32
  };
  Style WithAttr(unsigned attr, bool on) const;

  // The stages of Render, in the order it runs them.
  struct Block;
  // The sequences that start the text's style and the bare background.
  std::string TextSGR(ColorProfile profile) const;
  std::string BackgroundSGR(ColorProfile profile) const;
  // Tabs as four spaces; carriage returns dropped, and line feeds when inline.
  std::string CleanText(std::string_view text) const;
  // An inline style's whole rendering: one styled run, cut to MaxWidth.
  std::string RenderInline(const std::string& s, const std::string& prefix) const;
  // The lines, word-wrapped when a width is set, and the block's width.
  Block LayOut(const std::string& s) const;
  // Each line styled and placed by the alignment, with left and right padding.
  std::vector<std::string> PaintLines(const Block& block, const std::string& prefix,
                                      const std::string& bg) const;
  // Blank rows: the top and bottom padding, then up to the height.
  void AddPadding(std::vector<std::string>& rows, const std::string& blank) const;
  void FillHeight(std::vector<std::string>& rows, const std::string& blank) const;
  // The border on the sides it is set for, and the margin (plain spaces).
  void AddBorder(std::vector<std::string>& rows, int block_w, ColorProfile profile) const;
  void AddMargin(std::vector<std::string>& rows, int block_w) const;
  // The rows as one string, each cut to MaxWidth.
  std::string JoinRows(const std::vector<std::string>& rows) const;

  unsigned attrs_ = 0;
  Color fg_, bg_, border_fg_, border_bg_;
  int pad_[4] = {0, 0, 0, 0};     // top, right, bottom, left
  int margin_[4] = {0, 0, 0, 0};  // top, right, bottom, left
  BorderSet border_;
  bool border_sides_[4] = {false, false, false, false};  // top, right, bottom, left
  int width_ = 0, height_ = 0, max_width_ = 0;
  Position align_ = kLeft, align_vertical_ = kTop;
  bool inline_ = false;
};

}  // namespace zelvo::tui
