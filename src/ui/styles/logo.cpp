/*
 * Turns the brand artwork into coloured strings, choosing a form by the height or width passed in
 * and reading the theme's colours on each call, so a later UseTheme shows in the next render.
 */
#include "ui/styles/logo.h"

#include <span>
#include <vector>

#include "tui/layout.h"
#include "ui/styles/theme.h"

namespace zelvo::ui::styles {

namespace {

// The splash screen clamps heights to its own copy of this value to force the small figure, so
// change both together.
constexpr int kSmallFigureMaxHeight = 27;
constexpr int kWordmarkMinWidth = 44;
constexpr int kLogoMinWidth = 50;
constexpr std::string_view kBrand = "ZELVO";

}  // namespace

std::string FigureLogo(int height) {
  std::span<const std::string_view> rows = kFigureLarge;
  if (height >= 1 && height <= kSmallFigureMaxHeight) rows = kFigureSmall;
  const int n = static_cast<int>(rows.size());
  const tui::Style accent = tui::Style().Foreground(ColorAccent);
  const tui::Style bright = tui::Style().Foreground(ColorBright);
  std::vector<std::string> coloured;
  coloured.reserve(rows.size());
  for (int i = 0; i < n; ++i) {
    // With 22 rows, i > 17 mutes indices 18 to 21; with 13, 9 to 12.
    const tui::Style& style = i < 3 ? accent : (i > n - 5 ? Muted : bright);
    coloured.push_back(style.Render(rows[static_cast<size_t>(i)]));
  }
  return tui::JoinVertical(tui::kLeft, coloured);
}

std::string Wordmark(int width) {
  // The splash passes 0 to get this one-word form.
  if (width < kWordmarkMinWidth) return Accent.Render(kBrand);
  std::vector<std::string> rows;
  rows.reserve(kWordmark.size());
  for (std::string_view row : kWordmark) rows.push_back(Accent.Render(row));
  return tui::JoinVertical(tui::kLeft, rows);
}

std::string Logo(int width) {
  const std::string tagline =
      Subtitle.Render("  PGP messaging \u00b7 local decrypt \u00b7 device login");
  // 50 exceeds Wordmark's minimum of 44, so the block form is used here.
  if (width >= kLogoMinWidth) return tui::JoinVertical(tui::kLeft, Wordmark(width), "", tagline);
  return Accent.Render(kBrand) + Subtitle.Render("  pgp tui");
}

}  // namespace zelvo::ui::styles
