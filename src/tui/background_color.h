// The terminal's background colour: the question that asks for it, reading
// the answer out of whatever the terminal sent back, and how light a colour is.
//
//   WriteAll(out, kBackgroundQuery);   ...read bytes for a while...
//   BackgroundScan s = ScanBackgroundAnswer(bytes);
//   if (s.color && ContrastRatio(*s.color, Color("#000000")) > 10) { /* light */ }
//
// The answer comes from outside and is treated as hostile: it is only
// believed when it is short and well formed, and a malformed one counts as no
// answer. Nothing here does input or output.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "tui/color.h"

namespace zelvo::tui {

// Asks for the background colour (OSC 11), then for the primary device
// attributes (DA1). Terminals answer in order and all of them answer DA1, so
// once that answer is in, a terminal that ignored the colour question has
// been heard out too and nobody waits for the time limit.
inline constexpr std::string_view kBackgroundQuery = "\x1b]11;?\x07\x1b[c";

// The longest colour text believed (what comes between "11;" and the terminator).
inline constexpr size_t kMaxBackgroundAnswer = 64;

// What the bytes read after the query hold.
struct BackgroundScan {
  std::optional<Color> color;  // from the first well-formed colour answer
  bool done = false;           // the device attributes came: nothing more to wait for
  std::string input;           // every other byte, in order: keys typed meanwhile
};

// Takes the colour answer ("ESC ] 11 ; <colour>" ended by BEL or ST) and the
// device-attributes answer ("ESC [ ? <digits and ;> c") out of `bytes`;
// everything else is input and kept in order, so a key cut off at the end
// stays whole once the rest of it is read. An answer still unfinished at the
// end of `bytes` is left out of `input`.
BackgroundScan ScanBackgroundAnswer(std::string_view bytes);

// The colour of an answer: "rgb:R/G/B" with 1 to 4 hexadecimal digits per
// component (each scaled to 8 bits), or "rgba:R/G/B/A" with the alpha
// ignored; nullopt for anything else.
//   ParseBackgroundColor("rgb:ffff/ffff/dddd") == Color::RGB(255, 255, 221)
std::optional<Color> ParseBackgroundColor(std::string_view spec);

// ---- How light a colour is -----------------------------------------------------

// Relative luminance as WCAG 2 defines it, from 0 (black) to 1 (white). The
// default colour (no colour) counts as black.
double RelativeLuminance(const Color& c);

// Contrast ratio of two colours as WCAG 2 defines it, from 1 to 21.
double ContrastRatio(const Color& a, const Color& b);

}  // namespace zelvo::tui
