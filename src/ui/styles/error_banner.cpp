#include "ui/styles/error_banner.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tui/width.h"
#include "ui/styles/theme.h"

namespace zelvo::ui::styles {

namespace {

// `text` on one line, cut to `columns` (at least 1) with "…" where it was cut.
std::string oneLine(std::string_view text, int columns) {
  std::string line;
  line.reserve(text.size());
  bool in_break = false;
  for (char c : text) {
    const bool is_break = c == '\n' || c == '\r' || c == '\t';
    if (is_break && !in_break) line += ' ';
    if (!is_break) line += c;
    in_break = is_break;
  }
  columns = std::max(columns, 1);
  if (tui::Width(line) <= columns) return line;
  return tui::Truncate(line, columns - 1) + "\u2026";
}

// `text` (on one line already) laid out on at most `maxLines` lines of
// `columns`: broken between words, inside a word only when it is longer than a
// line; the last line ends in "…" when something did not fit.
std::vector<std::string> wrapped(const std::string& text, int columns, int maxLines) {
  std::vector<std::string> lines;
  std::string rest = text;
  while (!rest.empty() && static_cast<int>(lines.size()) < maxLines) {
    if (tui::Width(rest) <= columns) {
      lines.push_back(rest);
      rest.clear();
      break;
    }
    std::string head = tui::Truncate(rest, columns);
    size_t cut = head.size();
    // A space in the line ends it there, unless it is the very first cell.
    if (const size_t space = head.rfind(' '); space != std::string::npos && space > 0 &&
                                              rest.size() > head.size() &&
                                              rest[head.size()] != ' ') {
      cut = space;
    }
    lines.push_back(rest.substr(0, cut));
    size_t next = cut;
    while (next < rest.size() && rest[next] == ' ') ++next;
    rest.erase(0, next);
  }
  if (!rest.empty() && !lines.empty()) {
    lines.back() = tui::Truncate(lines.back(), columns - 1) + "\u2026";
  }
  return lines;
}

}  // namespace

std::string ErrorBanner(std::string_view text, int width, bool fill, int maxLines) {
  const int frame = ErrorBox.GetHorizontalFrameSize();
  const int columns = std::max(width - frame, 1);
  std::string line = oneLine(text, maxLines > 1 ? std::numeric_limits<int>::max() : columns);
  if (maxLines > 1) {
    const std::vector<std::string> lines = wrapped(line, columns, maxLines);
    line.clear();
    for (size_t i = 0; i < lines.size(); ++i) line += (i > 0 ? "\n" : "") + lines[i];
  }
  const int inner = (fill ? columns : tui::Width(line)) + ErrorBox.GetHorizontalPadding();
  return ErrorBox.Width(inner).Render(line);
}

}  // namespace zelvo::ui::styles
