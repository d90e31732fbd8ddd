#include "ui/styles/theme.h"

#include <algorithm>

#include "tui/background_color.h"
#include "tui/layout.h"
#include "ui/unicode_space.h"
#include "util/text.h"

namespace zelvo::ui::styles {

namespace {

// Ink: light text on near-black green surfaces.
const Palette kInk = {
    .Ink = "#0e1210",
    .Surface = "#151b18",
    .Selection = "#1c2a24",
    .Border = "#2a3530",
    .Muted = "#6b7c74",
    .Text = "#d7e3dc",
    .Bright = "#f2f7f4",
    .Accent = "#3ecf9a",
    .Warn = "#e8b86d",
    .Error = "#e36d6d",
    .Info = "#6ec8ff",
};

// Paper: the same roles for a light background. Every text colour keeps at
// least 4.5:1 against the surfaces and a white or cream terminal, also after
// rounding to the 256-colour palette; the selection stays a step darker than
// the surface even with 16 colours; the badge text is the light one.
const Palette kPaper = {
    .Ink = "#f7faf8",
    .Surface = "#eef3f0",
    .Selection = "#cde2d6",
    .Border = "#86968e",
    .Muted = "#55635c",
    .Text = "#1f2a25",
    .Bright = "#0b120e",
    .Accent = "#0a6e4f",
    .Warn = "#8a5300",
    .Error = "#b3261e",
    .Info = "#0a5fa3",
};

// The palette and the styles built from it, in the order of the header.
struct Sheet {
  Palette colors;
  tui::Style Title, Subtitle, Heading, BarLabel, BarText, Panel, Modal, ListRowSelected, ListRow,
      Muted, Accent, Warn, Error, Info, Strong, CodeBadge, HelpBar, HelpKey, HelpDesc, ErrorBox,
      InputFrame, InputFrameDim;
};

Sheet Build(const Palette& p) {
  Sheet s;
  s.colors = p;
  s.Title = tui::Style().Bold().Foreground(p.Accent).Padding(0, 1);
  s.Subtitle = tui::Style().Foreground(p.Muted);
  s.Heading = tui::Style().Bold().Foreground(p.Bright).Padding(0, 1);
  s.BarLabel = tui::Style().Bold().Foreground(p.Warn).Background(p.Surface);
  s.BarText = tui::Style().Foreground(p.Muted).Background(p.Surface);
  s.Panel = tui::Style()
                .Background(p.Surface)
                .Padding(1, 2)
                .Border(tui::RoundedBorder())
                .BorderForeground(p.Border);
  s.Modal = tui::Style()
                .Background(p.Surface)
                .Padding(1, 3)
                .Border(tui::DoubleBorder())
                .BorderForeground(p.Accent);
  s.ListRowSelected =
      tui::Style().Bold().Foreground(p.Bright).Background(p.Selection).Padding(0, 1);
  s.ListRow = tui::Style().Foreground(p.Text).Padding(0, 1);
  s.Muted = tui::Style().Foreground(p.Muted);
  s.Accent = tui::Style().Bold().Foreground(p.Accent);
  s.Warn = tui::Style().Bold().Foreground(p.Warn);
  s.Error = tui::Style().Bold().Foreground(p.Error);
  s.Info = tui::Style().Bold().Foreground(p.Info);
  s.Strong = tui::Style().Bold().Foreground(p.Bright);
  s.CodeBadge =
      tui::Style().Bold().Foreground(p.Ink).Background(p.Accent).Padding(0, 2).Margin(1, 0);
  s.HelpBar = tui::Style().Foreground(p.Muted).Padding(0, 1);
  s.HelpKey = tui::Style().Bold().Foreground(p.Warn);
  s.HelpDesc = tui::Style().Foreground(p.Muted);
  s.ErrorBox = tui::Style()
                   .Foreground(p.Error)
                   .Padding(0, 1)
                   .Border(tui::NormalBorder())
                   .BorderForeground(p.Error);
  s.InputFrame = tui::Style().Padding(0, 1).Border(tui::RoundedBorder()).BorderForeground(p.Accent);
  s.InputFrameDim =
      tui::Style().Padding(0, 1).Border(tui::RoundedBorder()).BorderForeground(p.Border);
  return s;
}

// Written only by UseTheme, at start-up; read-only afterwards. The names
// below are references into it, so a screen cannot tell the two apart.
Sheet g_sheet = Build(kInk);
Theme g_theme = Theme::kInk;

}  // namespace

const Palette& PaletteOf(Theme theme) { return theme == Theme::kPaper ? kPaper : kInk; }

void UseTheme(Theme theme) {
  g_sheet = Build(PaletteOf(theme));
  g_theme = theme;
}

Theme CurrentTheme() { return g_theme; }

Theme ChooseTheme(std::string_view setting, tui::ColorProfile profile,
                  const std::function<std::optional<tui::Color>()>& background) {
  if (setting == "paper") return Theme::kPaper;
  if (setting != "auto" || profile == tui::ColorProfile::kNone) return Theme::kInk;
  const std::optional<tui::Color> bg = background ? background() : std::nullopt;
  if (!bg) return Theme::kInk;
  // Whichever theme's body text stands out more from this background.
  return tui::ContrastRatio(kPaper.Text, *bg) > tui::ContrastRatio(kInk.Text, *bg) ? Theme::kPaper
                                                                                   : Theme::kInk;
}

const tui::Color& ColorInk = g_sheet.colors.Ink;
const tui::Color& ColorSurface = g_sheet.colors.Surface;
const tui::Color& ColorSelection = g_sheet.colors.Selection;
const tui::Color& ColorBorder = g_sheet.colors.Border;
const tui::Color& ColorMuted = g_sheet.colors.Muted;
const tui::Color& ColorText = g_sheet.colors.Text;
const tui::Color& ColorBright = g_sheet.colors.Bright;
const tui::Color& ColorAccent = g_sheet.colors.Accent;
const tui::Color& ColorWarn = g_sheet.colors.Warn;
const tui::Color& ColorError = g_sheet.colors.Error;
const tui::Color& ColorInfo = g_sheet.colors.Info;

const tui::Style& Title = g_sheet.Title;
const tui::Style& Subtitle = g_sheet.Subtitle;
const tui::Style& Heading = g_sheet.Heading;
const tui::Style& BarLabel = g_sheet.BarLabel;
const tui::Style& BarText = g_sheet.BarText;
const tui::Style& Panel = g_sheet.Panel;
const tui::Style& Modal = g_sheet.Modal;
const tui::Style& ListRowSelected = g_sheet.ListRowSelected;
const tui::Style& ListRow = g_sheet.ListRow;
const tui::Style& Muted = g_sheet.Muted;
const tui::Style& Accent = g_sheet.Accent;
const tui::Style& Warn = g_sheet.Warn;
const tui::Style& Error = g_sheet.Error;
const tui::Style& Info = g_sheet.Info;
const tui::Style& Strong = g_sheet.Strong;
const tui::Style& CodeBadge = g_sheet.CodeBadge;
const tui::Style& HelpBar = g_sheet.HelpBar;
const tui::Style& HelpKey = g_sheet.HelpKey;
const tui::Style& HelpDesc = g_sheet.HelpDesc;
const tui::Style& ErrorBox = g_sheet.ErrorBox;
const tui::Style& InputFrame = g_sheet.InputFrame;
const tui::Style& InputFrameDim = g_sheet.InputFrameDim;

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
