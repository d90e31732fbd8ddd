#include "ui/startup_theme.h"

#include <unistd.h>

#include <chrono>
#include <optional>

#include "tui/background_color.h"
#include "tui/color.h"
#include "tui/terminal.h"
#include "ui/styles/theme.h"

namespace zelvo::ui {

namespace {

// Long enough for a terminal across an ssh hop, short enough not to be seen.
constexpr std::chrono::milliseconds kAnswerWait{100};
// A well-behaved terminal sends a few dozen bytes; the rest are keys.
constexpr size_t kMaxRead = 4096;

}  // namespace

std::string ApplyStartupTheme(std::string_view setting) {
  std::string early_input;
  auto ask = [&]() -> std::optional<tui::Color> {
    if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) return std::nullopt;
    auto got = tui::QueryTerminal(
        STDIN_FILENO, STDOUT_FILENO, tui::kBackgroundQuery, kAnswerWait, kMaxRead,
        [](std::string_view bytes) { return tui::ScanBackgroundAnswer(bytes).done; });
    // A terminal that cannot be asked gets the dark theme, as one that does not answer.
    if (!got) return std::nullopt;
    tui::BackgroundScan scan = tui::ScanBackgroundAnswer(*got);
    early_input = std::move(scan.input);
    return scan.color;
  };
  styles::UseTheme(styles::ChooseTheme(setting, tui::DefaultColorProfile(), ask));
  return early_input;
}

}  // namespace zelvo::ui
