#include "ui/styles/error_banner.h"

#include <algorithm>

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

}  // namespace

std::string ErrorBanner(std::string_view text, int width, bool fill) {
  const int frame = ErrorBox.GetHorizontalFrameSize();
  const int columns = std::max(width - frame, 1);
  const std::string line = oneLine(text, columns);
  const int inner = (fill ? columns : tui::Width(line)) + ErrorBox.GetHorizontalPadding();
  return ErrorBox.Width(inner).Render(line);
}

}  // namespace zelvo::ui::styles
