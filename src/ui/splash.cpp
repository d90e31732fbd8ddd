#include "ui/splash.h"

#include <algorithm>
#include <vector>

#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/styles/logo.h"
#include "ui/styles/theme.h"

namespace zelvo::ui {

namespace {

// Laid out for a common terminal until the real size is known.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 24;
// The tallest terminal for which FigureLogo picks the small figure.
constexpr int kSmallFigureMaxHeight = 27;

}  // namespace

tui::Cmd splashTickCmd() {
  return tui::Tick(kSplashDuration,
                   [](std::chrono::system_clock::time_point) { return tui::Msg(splashTickMsg{}); });
}

tui::Cmd splashModel::continueNext() {
  if (finished) return {};
  finished = true;
  const Screen to = next;
  return [to] { return tui::Msg(navigateMsg{to}); };
}

tui::Cmd splashModel::Update(const tui::Msg& msg) {
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    // The prompt is the marked zone "splash-continue", but a click anywhere counts.
    return mouse->IsClick() ? continueNext() : tui::Cmd();
  }
  if (std::any_cast<splashTickMsg>(&msg) != nullptr) return continueNext();
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    if (key->key == "ctrl+c") return tui::Quit();
    return continueNext();
  }
  return {};
}

std::string splashModel::View() const {
  const int w = width > 0 ? width : kDefaultWidth;
  const int h = height > 0 ? height : kDefaultHeight;
  const std::string wordmark = styles::Wordmark(w);
  std::vector<std::string> column;
  // The figure the height has room for, so that the prompt at the bottom is
  // never cut off: the one FigureLogo picks for this height if it fits, else
  // the small one, else none. Besides the figure and the blank row under it,
  // the column holds the wordmark, the tagline, a blank row and the prompt.
  const int room = h - (tui::Height(wordmark) + 3) - 1;
  if (room >= static_cast<int>(styles::kFigureSmall.size())) {
    const bool large_fits = room >= static_cast<int>(styles::kFigureLarge.size());
    column = {styles::FigureLogo(large_fits ? h : std::min(h, kSmallFigureMaxHeight)), ""};
  }
  column.push_back(wordmark);
  column.push_back(
      styles::Subtitle.Render("pgp messaging  \u00b7  local decrypt  \u00b7  device login"));
  column.emplace_back();
  column.push_back(
      tui::zone::Mark("splash-continue", styles::Warn.Render("press any key to continue")));
  return tui::Place(w, h, tui::kCenter, tui::kCenter, tui::JoinVertical(tui::kCenter, column));
}

}  // namespace zelvo::ui
