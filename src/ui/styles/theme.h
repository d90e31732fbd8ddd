// The interface's look: the palettes, the named text styles and the layout
// helpers every screen builds its view from.
//
//   std::string head = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  inbox");
//   std::string help = styles::HelpBar.Render(styles::HelpPair("q", "quit"));
//
// Two themes share the same styles: "ink" for dark terminals and "paper" for
// light ones. Start-up picks one with UseTheme before the first screen is
// built and before any other thread runs; after that every value here stays
// as it is and every function is pure, so any thread may use them. A screen
// that needs a width or height on a style sets it on a copy.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/color.h"
#include "tui/style.h"

namespace zelvo::ui::styles {

// ---- Themes ----------------------------------------------------------------

enum class Theme { kInk, kPaper };

// The eleven colours every style is built from.
struct Palette {
  tui::Color Ink;        // darkest tone on ink; text on the accent badge
  tui::Color Surface;    // panels, modal cards, header status items
  tui::Color Selection;  // the selected list row
  tui::Color Border;     // quiet frames
  tui::Color Muted;      // secondary text, hints, help lines
  tui::Color Text;       // ordinary list text
  tui::Color Bright;     // headings, the strongest text
  tui::Color Accent;     // brand accent, positive marks, focused frames
  tui::Color Warn;       // attention, progress, hotkey letters
  tui::Color Error;      // errors, missing key
  tui::Color Info;       // information such as the unread tag
};

// The palette of a theme: ink has light text on dark surfaces, paper dark
// text on light ones.
const Palette& PaletteOf(Theme theme);

// Builds every style below from the theme's palette. Once, at start-up,
// before any screen is built and while no other thread runs. Ink is in force
// until then.
void UseTheme(Theme theme);
// The theme in force.
Theme CurrentTheme();

// The theme of a theme setting: "paper" is paper; "auto" asks `background`
// for the terminal's background colour, unless nothing is drawn in colour at
// all (`profile` kNone), and takes paper when dark text reads better on it;
// anything else, and a terminal that does not answer, is ink.
Theme ChooseTheme(std::string_view setting, tui::ColorProfile profile,
                  const std::function<std::optional<tui::Color>()>& background);

// ---- Palette in force ----------------------------------------------------------

extern const tui::Color& ColorInk;
extern const tui::Color& ColorSurface;
extern const tui::Color& ColorSelection;
extern const tui::Color& ColorBorder;
extern const tui::Color& ColorMuted;
extern const tui::Color& ColorText;
extern const tui::Color& ColorBright;
extern const tui::Color& ColorAccent;
extern const tui::Color& ColorWarn;
extern const tui::Color& ColorError;
extern const tui::Color& ColorInfo;

// ---- Styles --------------------------------------------------------------

extern const tui::Style& Title;            // brand word at the left of a header
extern const tui::Style& Subtitle;         // screen name after the brand word; taglines
extern const tui::Style& Heading;          // large screen headings
extern const tui::Style& BarLabel;         // label of a header status item
extern const tui::Style& BarText;          // value of a header status item, separators
extern const tui::Style& Panel;            // main content panels (6 columns of frame)
extern const tui::Style& Modal;            // login card, dialogs (8 columns of frame)
extern const tui::Style& ListRowSelected;  // the selected list row (2 columns of frame)
extern const tui::Style& ListRow;          // every other list row (2 columns of frame)
extern const tui::Style& Muted;            // labels, hints, status lines, placeholders
extern const tui::Style& Accent;           // positive marks, the wordmark, input prompts
extern const tui::Style& Warn;             // progress and attention; focused hotkey markers
extern const tui::Style& Error;            // missing-key marks, error lines, logout
extern const tui::Style& Info;             // the "unread" tag
extern const tui::Style& Strong;           // section headings, typed text, focused labels
extern const tui::Style& CodeBadge;        // the device user code, a blank row around it
extern const tui::Style& HelpBar;          // the help line at the bottom of a screen
extern const tui::Style& HelpKey;          // key part of a help pair; unfocused hotkeys
extern const tui::Style& HelpDesc;         // description part of a help pair
extern const tui::Style& ErrorBox;         // error banners (4 columns of frame)
extern const tui::Style& InputFrame;       // frames round settings and unlock inputs
extern const tui::Style& InputFrameDim;    // frames round the compose inputs

// ---- Layout helpers ------------------------------------------------------

// A `Panel` holding `blocks` one under the other, each filled out with the
// panel background to the inner width max(width, 10) − 4. The panel is
// max(width, 10) + 2 columns wide: pass the screen width − 2 to fill it.
std::string PanelBlock(int width, const std::vector<std::string>& blocks);

// Greedy word wrap of plain text at max(width, 8) bytes per line. White space
// runs (line breaks included) separate words; a longer word keeps a line of
// its own. Always at least one line.
//   WrapPlain("abcd efg", 8) == {"abcd efg"}
std::vector<std::string> WrapPlain(std::string_view text, int width);

// One item of a help line: the key in `HelpKey`, then " desc  " in `HelpDesc`.
// Concatenate items and render the run with `HelpBar`.
std::string HelpPair(std::string_view key, std::string_view desc);

// Usable content width inside a `Panel` drawn for a screen `width` wide.
int PanelContentWidth(int width);

// Usable text width of a list row inside such a panel.
int ListRowContentWidth(int width);

}  // namespace zelvo::ui::styles
