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

tui::Cmd splashNextCmd(std::shared_ptr<Session> session) {
  return [session = std::move(session)] {
    return tui::Msg(splashNextMsg{session->Keys().HasKeyConfigured() ? ScreenUnlock : ScreenInbox});
  };
}

tui::Cmd splashModel::continueNext() {
  if (finished) return {};
  if (deciding) {
    waiting = true;
    return {};
  }
  finished = true;
  return navigateCmd(next);
}

tui::Cmd splashModel::Update(const tui::Msg& msg) {
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    // The prompt is the marked zone "splash-continue", but a click anywhere counts.
    return mouse->IsClick() ? continueNext() : tui::Cmd();
  }
  if (const auto* m = std::any_cast<splashNextMsg>(&msg)) {
    if (!deciding) return {};
    next = m->next;
    deciding = false;
    return waiting ? continueNext() : tui::Cmd();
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
  const std::string tagline =
      styles::Subtitle.Render("pgp messaging  \u00b7  local decrypt  \u00b7  device login");
  // Asked to move on before the next screen is known: the prompt says so, on
  // the same row, until it is.
  const std::string prompt = waiting ? styles::Muted.Render("one moment\u2026")
                                     : styles::Warn.Render("press any key to continue");

  // The figure FigureLogo picks for the height, as long as the prompt at the
  // bottom stays on the screen; where the block wordmark leaves no room for
  // it, the small figure over the one-word mark; else no figure.
  const int small = static_cast<int>(styles::kFigureSmall.size());
  const int large = static_cast<int>(styles::kFigureLarge.size());
  const std::string block = styles::Wordmark(w);
  const std::string word = styles::Wordmark(0);
  // Besides the figure and the blank row under it, the column holds the
  // wordmark, the tagline, a blank row and the prompt.
  auto room = [&](const std::string& mark) { return h - (tui::Height(mark) + 3) - 1; };
  std::string figure;
  std::string mark = block;
  if (room(block) >= large) {
    figure = styles::FigureLogo(h);
  } else if (room(block) >= small) {
    figure = styles::FigureLogo(std::min(h, kSmallFigureMaxHeight));
  } else if (room(word) >= small) {
    figure = styles::FigureLogo(std::min(h, kSmallFigureMaxHeight));
    mark = word;
  }
  std::vector<std::string> column;
  if (!figure.empty()) column = {figure, ""};
  column.push_back(mark);
  column.push_back(tagline);
  column.emplace_back();
  column.push_back(tui::zone::Mark("splash-continue", prompt));
  return tui::Place(w, h, tui::kCenter, tui::kCenter, tui::JoinVertical(tui::kCenter, column));
}

}  // namespace zelvo::ui
