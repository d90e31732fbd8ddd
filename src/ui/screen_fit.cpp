#include "ui/screen_fit.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tui/width.h"

namespace zelvo::ui {
namespace {

// Rows at the bottom that stay whatever else gives way: the buttons or
// notes, the help line and the status line.
constexpr int kKeptBottom = 3;

std::vector<std::string> splitLines(std::string_view frame) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t nl = frame.find('\n', start);
    out.emplace_back(frame.substr(start, nl == std::string_view::npos ? nl : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

// The visible text of a row with its frame's side edges and spaces removed.
std::string inside(const std::string& line) {
  std::string plain = tui::StripAnsi(line);
  for (std::string_view edge : {"\u2502", "\u2503", "\u2551"}) {  // │ ┃ ║
    for (size_t at = plain.find(edge); at != std::string::npos; at = plain.find(edge)) {
      plain.erase(at, edge.size());
    }
  }
  plain.erase(std::remove(plain.begin(), plain.end(), ' '), plain.end());
  return plain;
}

bool blank(const std::string& line) {
  return tui::StripAnsi(line).find_first_not_of(' ') == std::string::npos;
}

// Which edge of a frame a row is: its first visible character is a corner.
// Panels, lists and fields have round corners, errors square ones.
enum class Edge { kNone, kRoundTop, kRoundBottom, kOtherTop, kOtherBottom };

Edge edgeOf(const std::string& line) {
  const std::string plain = tui::StripAnsi(line);
  const size_t first = plain.find_first_not_of(' ');
  if (first == std::string::npos) return Edge::kNone;
  const auto starts = [&](std::string_view corner) {
    return plain.compare(first, corner.size(), corner) == 0;
  };
  if (starts("\u256d")) return Edge::kRoundTop;           // ╭
  if (starts("\u2570")) return Edge::kRoundBottom;        // ╰
  for (std::string_view corner : {"\u250c", "\u2554"}) {  // ┌ ╔
    if (starts(corner)) return Edge::kOtherTop;
  }
  for (std::string_view corner : {"\u2514", "\u255a"}) {  // └ ╚
    if (starts(corner)) return Edge::kOtherBottom;
  }
  return Edge::kNone;
}

bool isTop(Edge e) { return e == Edge::kRoundTop || e == Edge::kOtherTop; }
bool isBottom(Edge e) { return e == Edge::kRoundBottom || e == Edge::kOtherBottom; }

// The bottom-most inner row of the round box with the most inner rows (a
// list, a text), while it keeps at least one; npos when none can give.
size_t tallestBoxRow(const std::vector<std::string>& lines, size_t last) {
  size_t best = std::string::npos;
  size_t bestRows = 1;
  size_t top = std::string::npos;
  for (size_t i = 1; i <= last && i < lines.size(); ++i) {
    const Edge e = edgeOf(lines[i]);
    if (e == Edge::kRoundTop) top = i;
    if (e != Edge::kRoundBottom || top == std::string::npos) continue;
    if (const size_t rows = i - top - 1; rows > bestRows) {
      bestRows = rows;
      best = i - 1;
    }
    top = std::string::npos;
  }
  return best;
}

// The top and bottom edges of the bottom-most box (errors first, being
// square) above `last`; {npos, npos} when there is none.
std::pair<size_t, size_t> lowestBox(const std::vector<std::string>& lines, size_t last) {
  for (bool round : {false, true}) {
    size_t bottom = std::string::npos;
    for (size_t i = std::min(last, lines.size() - 1); i >= 1; --i) {
      const Edge e = edgeOf(lines[i]);
      if (isBottom(e) && (e == Edge::kRoundBottom) == round) bottom = i;
      if (isTop(e) && bottom != std::string::npos && (e == Edge::kRoundTop) == round) {
        return {i, bottom};
      }
    }
  }
  return {std::string::npos, std::string::npos};
}

// Removes rows between the first row and the kept bottom ones that `drop`
// says may go, while there are too many: bottom-most first, or with
// `fromTop` top-most first.
template <typename Drop>
void shed(std::vector<std::string>& lines, size_t height, Drop drop, bool fromTop = false) {
  if (lines.size() <= height) return;
  const size_t bottom = std::min(lines.size(), static_cast<size_t>(kKeptBottom));
  if (fromTop) {
    for (size_t i = 1; i + bottom < lines.size() && lines.size() > height;) {
      if (drop(lines[i])) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    return;
  }
  for (size_t i = lines.size() - bottom; i-- > 1 && lines.size() > height;) {
    if (drop(lines[i])) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

std::string FitToScreen(std::string_view frame, int width, int height) {
  if (width <= 0 || height <= 0) return std::string(frame);
  std::vector<std::string> lines = splitLines(frame);
  const auto rows = static_cast<size_t>(height);
  shed(lines, rows, blank);
  shed(lines, rows, [](const std::string& l) { return !blank(l) && inside(l).empty(); });
  // Then the tallest panel gives its rows, so a long list or text goes
  // before an error or a field; then boxes lose their top and bottom edges,
  // errors first, and keep their text.
  const auto last = [&] { return lines.size() - kKeptBottom - 1; };
  while (lines.size() > rows && lines.size() > kKeptBottom + 1) {
    const size_t at = tallestBoxRow(lines, last());
    if (at == std::string::npos) break;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
  }
  while (lines.size() > rows && lines.size() > kKeptBottom + 1) {
    const auto [top, bottom] = lowestBox(lines, last());
    if (top == std::string::npos) break;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(bottom));
    if (lines.size() > rows) lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(top));
  }
  // Last, rows from the top down: what is under them (the field being
  // typed in, an error, the buttons) matters more than titles and notes.
  shed(
      lines, rows, [](const std::string& l) { return edgeOf(l) == Edge::kNone; }, true);
  shed(
      lines, rows, [](const std::string&) { return true; }, true);
  // Too few rows for even the kept ones: the bottom-most stay.
  if (lines.size() > rows)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(rows));
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += tui::Width(lines[i]) > width ? tui::Truncate(lines[i], width) : lines[i];
  }
  return out;
}

}  // namespace zelvo::ui
