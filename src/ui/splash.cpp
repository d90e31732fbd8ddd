#include "ui/splash.h"

#include "tui/layout.h"
#include "tui/zone.h"
#include "ui/styles/logo.h"
#include "ui/styles/theme.h"

namespace zelvo::ui {

namespace {

// Laid out for a common terminal until the real size is known.
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 24;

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
  const std::string column = tui::JoinVertical(
      tui::kCenter, styles::FigureLogo(h), "", styles::Wordmark(w),
      styles::Subtitle.Render("pgp messaging  \u00b7  local decrypt  \u00b7  device login"), "",
      tui::zone::Mark("splash-continue", styles::Warn.Render("press any key to continue")));
  return tui::Place(w, h, tui::kCenter, tui::kCenter, column);
}

}  // namespace zelvo::ui
