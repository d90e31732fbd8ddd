// Picking the theme for the run, at start-up.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::ui {

// Puts the theme named by the settings' `setting` in force (styles::UseTheme).
// For "auto" it asks the terminal for its background colour, and waits at
// most 100 ms for the answer; it asks only when standard input and output are
// a terminal and colours are drawn at all. Call once, before the first screen
// is built and before the program loop starts. Returns the bytes the terminal
// sent meanwhile that were not its answer (keys typed during the wait), for
// the loop's input decoder (tui::ProgramOptions::early_input).
std::string ApplyStartupTheme(std::string_view setting);

}  // namespace zelvo::ui
