// Colours and the terminal's colour capability.
//
// Colours are given as "#rrggbb" (or "240", an index of the 256-colour
// palette) and are turned into escape sequences for the colour profile in
// force: a true-colour terminal gets the exact value, others the nearest
// colour they have, and a terminal without colour none at all.
//   tui::Color accent("#3ecf9a");   tui::Color grey = tui::Color::Indexed(240);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::tui {

// What a terminal can show, from most to least.
enum class ColorProfile { kTrueColor, kANSI256, kANSI16, kNone };

// A colour, or "no colour" (the terminal's default). A value type.
class Color {
 public:
  enum class Kind : std::uint8_t { kNone, kRGB, kIndexed };

  Color() = default;
  // "#rrggbb", "#rgb" or a decimal palette index "0".."255"; anything else is no colour.
  Color(std::string_view text);  // NOLINT: implicit so styles read Foreground("#3ecf9a")
  Color(const char* text) : Color(std::string_view(text)) {}         // NOLINT: as above
  Color(const std::string& text) : Color(std::string_view(text)) {}  // NOLINT: as above

  static Color RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b);
  // An entry of the 256-colour palette (0-15 are the 16 basic colours).
  static Color Indexed(int index);

  Kind kind() const { return kind_; }
  bool IsNone() const { return kind_ == Kind::kNone; }
  std::uint8_t r() const { return r_; }
  std::uint8_t g() const { return g_; }
  std::uint8_t b() const { return b_; }
  int index() const { return index_; }

  bool operator==(const Color&) const = default;

 private:
  Kind kind_ = Kind::kNone;
  std::uint8_t r_ = 0, g_ = 0, b_ = 0;
  int index_ = 0;
};

// SGR parameters ("38;2;62;207;154", "38;5;79", "92") for the colour as a
// foreground or background at `profile`; empty for no colour or kNone.
std::string ColorParams(const Color& c, bool background, ColorProfile profile);

// ---- Profile detection -------------------------------------------------

// A lookup of environment variables: the value, or nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Detects the profile from NO_COLOR, TERM and COLORTERM: NO_COLOR set (non-empty) or
// TERM "dumb" or unset → kNone; COLORTERM "truecolor"/"24bit" → kTrueColor;
// TERM containing "256color" → kANSI256; otherwise kANSI16.
ColorProfile DetectColorProfile(const EnvLookup& env);

// The process-wide profile every Style renders with by default; detected from the
// process environment on first use.
ColorProfile DefaultColorProfile();
// Replaces the process-wide profile (tests; start-up).
void SetDefaultColorProfile(ColorProfile profile);

// Sets the process-wide profile for a scope and puts the old one back after.
class ScopedColorProfile {
 public:
  explicit ScopedColorProfile(ColorProfile profile);
  ~ScopedColorProfile();
  ScopedColorProfile(const ScopedColorProfile&) = delete;
  ScopedColorProfile& operator=(const ScopedColorProfile&) = delete;

 private:
  ColorProfile saved_;
};

}  // namespace zelvo::tui
