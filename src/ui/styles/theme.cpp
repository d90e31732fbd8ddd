#include "ui/styles/theme.h"

#include <algorithm>

#include "tui/layout.h"
#include "ui/unicode_space.h"
#include "util/text.h"

namespace zelvo::ui::styles {

// The palette comes first: the styles below are built from it, and within one
// file objects are initialised in the order they are defined.
const tui::Color ColorInk("#0e1210");
const tui::Color ColorSurface("#151b18");
const tui::Color ColorSelection("#1c2a24");
const tui::Color ColorBorder("#2a3530");
const tui::Color ColorMuted("#6b7c74");
const tui::Color ColorText("#d7e3dc");
const tui::Color ColorBright("#f2f7f4");
const tui::Color ColorAccent("#3ecf9a");
const tui::Color ColorWarn("#e8b86d");
const tui::Color ColorError("#e36d6d");
const tui::Color ColorInfo("#6ec8ff");

const tui::Style Title = tui::Style().Bold().Foreground(ColorAccent).Padding(0, 1);
const tui::Style Subtitle = tui::Style().Foreground(ColorMuted);
const tui::Style Heading = tui::Style().Bold().Foreground(ColorBright).Padding(0, 1);
const tui::Style BarLabel = tui::Style().Bold().Foreground(ColorWarn).Background(ColorSurface);
const tui::Style BarText = tui::Style().Foreground(ColorMuted).Background(ColorSurface);
const tui::Style Panel = tui::Style()
                             .Background(ColorSurface)
                             .Padding(1, 2)
                             .Border(tui::RoundedBorder())
                             .BorderForeground(ColorBorder);
const tui::Style Modal = tui::Style()
                             .Background(ColorSurface)
                             .Padding(1, 3)
                             .Border(tui::DoubleBorder())
                             .BorderForeground(ColorAccent);
const tui::Style ListRowSelected =
    tui::Style().Bold().Foreground(ColorBright).Background(ColorSelection).Padding(0, 1);
const tui::Style ListRow = tui::Style().Foreground(ColorText).Padding(0, 1);
const tui::Style Muted = tui::Style().Foreground(ColorMuted);
const tui::Style Accent = tui::Style().Bold().Foreground(ColorAccent);
const tui::Style Warn = tui::Style().Bold().Foreground(ColorWarn);
const tui::Style Error = tui::Style().Bold().Foreground(ColorError);
const tui::Style Info = tui::Style().Bold().Foreground(ColorInfo);
const tui::Style Strong = tui::Style().Bold().Foreground(ColorBright);
const tui::Style CodeBadge =
    tui::Style().Bold().Foreground(ColorInk).Background(ColorAccent).Padding(0, 2).Margin(1, 0);
const tui::Style HelpBar = tui::Style().Foreground(ColorMuted).Padding(0, 1);
const tui::Style HelpKey = tui::Style().Bold().Foreground(ColorWarn);
const tui::Style HelpDesc = tui::Style().Foreground(ColorMuted);
const tui::Style ErrorBox = tui::Style()
                                .Foreground(ColorError)
                                .Padding(0, 1)
                                .Border(tui::NormalBorder())
                                .BorderForeground(ColorError);
const tui::Style InputFrame =
    tui::Style().Padding(0, 1).Border(tui::RoundedBorder()).BorderForeground(ColorAccent);
const tui::Style InputFrameDim =
    tui::Style().Padding(0, 1).Border(tui::RoundedBorder()).BorderForeground(ColorBorder);

std::string PanelBlock(int width, const std::vector<std::string>& blocks) {
  const int inner = std::max(width, 10) - 4;
  std::vector<std::string> placed;
  placed.reserve(blocks.size());
  for (const std::string& block : blocks) {
    const int rows = static_cast<int>(std::count(block.begin(), block.end(), '\n')) + 1;
    placed.push_back(tui::Place(inner, rows, tui::kLeft, tui::kTop, block, ColorSurface));
  }
  std::string content = placed.empty() ? std::string() : tui::JoinVertical(tui::kLeft, placed);
  // A fresh copy of the panel style: callers may not rely on anything set on
  // the shared value, and none of it carries a width.
  const tui::Style panel = tui::Style()
                               .Background(ColorSurface)
                               .Padding(1, 2)
                               .Border(tui::RoundedBorder())
                               .BorderForeground(ColorBorder);
  return panel.Render(content);
}

std::vector<std::string> WrapPlain(std::string_view text, int width) {
  const size_t limit = static_cast<size_t>(std::max(width, 8));
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i < text.size()) {
    // Skip the white space before the next word.
    size_t len = 1;
    if (IsSpaceRune(DecodeRune(text, i, &len))) {
      i += len;
      continue;
    }
    const size_t start = i;
    while (i < text.size() && !IsSpaceRune(DecodeRune(text, i, &len))) i += len;
    const std::string_view word = text.substr(start, i - start);
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() > limit) {
      lines.push_back(std::move(line));
      line = word;
    } else {
      line += ' ';
      line += word;
    }
  }
  lines.push_back(std::move(line));
  return lines;
}

std::string HelpPair(std::string_view key, std::string_view desc) {
  std::string rest = " ";
  rest += desc;
  rest += "  ";
  return HelpKey.Render(key) + HelpDesc.Render(rest);
}

// Horizontal frames of `Panel` (border 1 + padding 2 on each side) and of a
// list row (padding 1 on each side).
constexpr int kPanelFrame = 6;
constexpr int kListRowFrame = 2;

int PanelContentWidth(int width) {
  const int outer = width < 12 ? width : width - 2;
  return std::max(8, outer - kPanelFrame);
}

int ListRowContentWidth(int width) { return std::max(4, PanelContentWidth(width) - kListRowFrame); }

}  // namespace zelvo::ui::styles
