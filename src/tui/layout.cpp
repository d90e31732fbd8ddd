/*
 * Lays out blocks of styled text by measuring their lines and adding spaces around them, leaving
 * the bytes of each line as they are. Lines are handled as views into the caller's text, which
 * must stay alive until the padded copy is built. Before decides how much of a gap goes ahead of
 * the content, and the rest goes after it. The joins pad with plain spaces, the Place functions
 * with a background.
 */
#include "tui/layout.h"

#include <algorithm>
#include <cmath>

#include "tui/ansi.h"
#include "tui/sgr.h"
#include "tui/width.h"

namespace zelvo::tui {
namespace {

// Rounds down, so an odd cell goes after the content: a gap of 5 at 0.5 gives 2 before and 3
// after. The clamp keeps the result between 0 and `gap`, so callers can subtract it from `gap`
// without going negative.
int Before(int gap, Position pos) {
  pos = std::clamp(pos, 0.0, 1.0);
  return static_cast<int>(std::floor(gap * pos));
}

std::string BackgroundSGR(const Color& bg) {
  TextAttrs a;
  a.bg = bg;
  return SGR(a, DefaultColorProfile());
}

}  // namespace

std::string JoinHorizontal(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  if (blocks.size() == 1) return blocks.front();
  std::vector<std::vector<std::string_view>> lines(blocks.size());
  std::vector<std::vector<int>> widths(blocks.size());
  std::vector<int> block_width(blocks.size(), 0);
  size_t height = 0, bytes = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    lines[b] = ansi::SplitLines(blocks[b]);
    for (std::string_view l : lines[b]) {
      const int w = ansi::LineWidth(l);
      widths[b].push_back(w);
      block_width[b] = std::max(block_width[b], w);
    }
    height = std::max(height, lines[b].size());
    bytes += blocks[b].size();
  }
  std::string out;
  out.reserve(bytes + height * blocks.size() * 8);
  std::vector<int> top(blocks.size());
  for (size_t b = 0; b < blocks.size(); ++b) {
    // With height 5, a block of 2 lines at kCenter has a gap of 3 and starts at row 1; rows 0, 3
    // and 4 are blank for it.
    top[b] = Before(static_cast<int>(height - lines[b].size()), pos);
  }
  for (size_t row = 0; row < height; ++row) {
    if (row > 0) out += '\n';
    for (size_t b = 0; b < blocks.size(); ++b) {
      const int k = static_cast<int>(row) - top[b];
      // Stays 0 on a row outside the block, which then gets the full block width in spaces, so the
      // blocks to its right stay aligned.
      int w = 0;
      if (k >= 0 && k < static_cast<int>(lines[b].size())) {
        out.append(lines[b][k]);
        w = widths[b][k];
      }
      // The last block needs no padding on the right of its own lines only if
      // every block is rectangular; pad always so the result is a rectangle.
      out.append(static_cast<size_t>(block_width[b] - w), ' ');
    }
  }
  return out;
}

std::string JoinVertical(Position pos, const std::vector<std::string>& blocks) {
  if (blocks.empty()) return {};
  std::vector<std::string_view> lines;
  std::vector<int> widths;
  int widest = 0;
  size_t bytes = 0;
  for (const std::string& block : blocks) {
    for (std::string_view l : ansi::SplitLines(block)) {
      lines.push_back(l);
      widths.push_back(ansi::LineWidth(l));
      widest = std::max(widest, widths.back());
    }
    bytes += block.size() + 1;
  }
  std::string out;
  out.reserve(bytes + lines.size() * 8);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    // Measured per line against the widest line of all blocks, so a block with uneven lines does
    // not move as a unit.
    const int gap = widest - widths[k];
    const int left = Before(gap, pos);
    out.append(static_cast<size_t>(left), ' ');
    out.append(lines[k]);
    out.append(static_cast<size_t>(gap - left), ' ');
  }
  return out;
}

std::string PlaceHorizontal(int width, Position pos, std::string_view text,
                            const Color& fill_background) {
  const std::vector<std::string_view> lines = ansi::SplitLines(text);
  std::vector<int> widths;
  int widest = 0;
  for (std::string_view l : lines) {
    widths.push_back(ansi::LineWidth(l));
    widest = std::max(widest, widths.back());
  }
  // Several lines go on even when the widest fills the box, as shorter ones among them may still
  // need filling.
  if (widest >= width && widths.size() == 1) return std::string(text);
  const std::string bg = BackgroundSGR(fill_background);
  std::string out;
  out.reserve(text.size() + lines.size() * (static_cast<size_t>(width) + 2 * bg.size()));
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    // Lines wider than the box are left whole; the others are filled out.
    const int gap = std::max(0, width - widths[k]);
    const int left = Before(gap, pos);
    ansi::AppendSpaces(out, left, bg);
    out.append(lines[k]);
    ansi::AppendSpaces(out, gap - left, bg);
  }
  return out;
}

std::string PlaceVertical(int height, Position pos, std::string_view text,
                          const Color& fill_background) {
  const int h = Height(text);
  if (h >= height) return std::string(text);
  const int width = Width(text);
  const std::string bg = BackgroundSGR(fill_background);
  std::string blank;
  ansi::AppendSpaces(blank, width, bg);
  const int gap = height - h;
  const int top = Before(gap, pos);
  std::string out;
  out.reserve(text.size() + static_cast<size_t>(gap) * (blank.size() + 1));
  // Blank rows above end with a newline and those below start with one, so the padding leaves none
  // at the end. Height 5 with 2 lines at kCenter: gap 3, one row above, two below.
  for (int k = 0; k < top; ++k) {
    out += blank;
    out += '\n';
  }
  out.append(text);
  for (int k = top; k < gap; ++k) {
    out += '\n';
    out += blank;
  }
  return out;
}

std::string Place(int width, int height, Position hpos, Position vpos, std::string_view text,
                  const Color& fill_background) {
  // Horizontal first: PlaceVertical makes its blank rows as wide as the text it receives, which by
  // then spans the box.
  return PlaceVertical(height, vpos, PlaceHorizontal(width, hpos, text, fill_background),
                       fill_background);
}

}  // namespace zelvo::tui
