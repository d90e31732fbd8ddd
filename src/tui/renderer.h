// Turning successive views into the bytes that update the screen.
//
// Pure: no terminal is touched, so frames can be tested and measured. Each
// line is drawn at its row with an absolute cursor move; a line equal to the
// one already on screen is not written again. Lines are cut at the screen's
// width (at the last whole cell, closing open styles), lines below its height
// are dropped, and nothing is ever written after the last row, so the screen
// never scrolls. The frame is the last line of defence for the terminal: of
// the escape sequences in a view only those that set colours and attributes
// (SGR) pass; every other sequence and control character is dropped. A
// program that means to send a sequence of its own (a clipboard write) uses
// the WriteToTerminal command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelvo::tui {

class Renderer {
 public:
  Renderer(int width, int height);

  // Bytes that bring the screen from the previous frame to `view`; empty
  // when nothing changed.
  std::string Frame(std::string_view view);

  // The screen changed size: the next frame clears and redraws everything.
  void Resize(int width, int height);
  // The screen's contents are unknown (after another program used it): the
  // next frame clears and redraws everything.
  void Invalidate();

  int width() const { return width_; }
  int height() const { return height_; }
  // Rows the last frame drew.
  int drawn_rows() const { return static_cast<int>(lines_.size()); }

 private:
  int width_, height_;
  std::vector<std::string> lines_;  // what is on screen, row by row
  std::vector<int> widths_;         // their widths in cells
  std::vector<std::string> raw_;    // the view's lines they were made from
  bool full_ = true;
};

// `line` made fit for a row of `width` cells: cut at the last whole cell (open
// styles closed), control characters and escape sequences other than SGR
// removed.
std::string FitLine(std::string_view line, int width);

}  // namespace zelvo::tui
