/*
 * Builds colours from text, components or palette numbers and turns them into SGR parameters the
 * terminal can show. ColorParams passes a colour through when the profile allows it and otherwise
 * replaces it with a near palette entry. Indexed colours carry nominal RGB values as well, so both
 * kinds share the same reduction. The default profile is process-wide state: detected from the
 * environment on first use, then kept until it is set explicitly.
 */
#include "tui/color.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>

#include "util/text.h"

namespace zelvo::tui {
namespace {

struct RGB {
  int r, g, b;
};

// The 16 basic colours as xterm draws them by default.
constexpr RGB kBasic[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                            {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                            {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                            {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// Expects 0 to 255 and does not check. Index 196 becomes 180 in the cube, which splits into levels
// 5, 0, 0 and gives {255, 0, 0}; 232 to 255 are greys from 8 to 238.
RGB IndexedRGB(int i) {
  if (i < 16) return kBasic[i];
  if (i < 232) {
    i -= 16;
    return {kCubeLevels[i / 36], kCubeLevels[(i / 6) % 6], kCubeLevels[i % 6]};
  }
  const int v = 8 + 10 * (i - 232);
  return {v, v, v};
}

// Perceptual-ish distance ("redmean"): cheap and noticeably better than plain
// RGB distance for picking the nearest palette colour.
long Distance(RGB a, RGB b) {
  // The redder the pair, the more red differences weigh and the less blue ones do. No root is
  // taken, so results serve only for comparison.
  const long rm = (a.r + b.r) / 2;
  const long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return (((512 + rm) * dr * dr) >> 8) + 4 * dg * dg + (((767 - rm) * db * db) >> 8);
}

// A tie keeps the lower level: 115 lies 20 from both 95 and 135 and becomes 95.
int NearestCubeLevel(int v) {
  int best = 0;
  for (int k = 1; k < 6; ++k) {
    if (std::abs(kCubeLevels[k] - v) < std::abs(kCubeLevels[best] - v)) best = k;
  }
  return best;
}

int Nearest256(RGB c) {
  const int ri = NearestCubeLevel(c.r), gi = NearestCubeLevel(c.g), bi = NearestCubeLevel(c.b);
  const int cube = 16 + 36 * ri + 6 * gi + bi;
  const int avg = (c.r + c.g + c.b) / 3;
  // Rounds to the nearest grey step: an average of 128 gives 12, entry 244, which is exactly 128.
  // Averages from 243 up would pass the last step and are capped.
  int gray = avg < 8 ? 0 : (avg - 8 + 5) / 10;
  if (gray > 23) gray = 23;
  const int gray_index = 232 + gray;
  // The cube wins ties. Results start at 16, clear of the basic colours that themes change.
  return Distance(c, IndexedRGB(gray_index)) < Distance(c, IndexedRGB(cube)) ? gray_index : cube;
}

// The 16 basic colours differ a lot between terminal themes, so distances to
// their nominal values mislead (a salmon red is "closer" to grey than to red).
// Instead: dark and greyish colours become one of the four greys by
// brightness; other colours keep their hue (red, yellow, green, cyan, blue,
// magenta), bright when they are light.
int Nearest16(RGB c) {
  const int hi = std::max({c.r, c.g, c.b});
  const int lo = std::min({c.r, c.g, c.b});
  const int chroma = hi - lo;
  // Greyish means a spread below a quarter of the brightest channel. Past this test `chroma` is at
  // least 20, so the divisions below cannot hit zero.
  if (hi < 80 || chroma * 4 < hi) {
    if (hi < 40) return 0;
    if (hi < 160) return 8;
    if (hi < 230) return 7;
    return 15;
  }
  double hue;
  if (hi == c.r) {
    hue = 60.0 * (c.g - c.b) / chroma;
  } else if (hi == c.g) {
    hue = 60.0 * (c.b - c.r) / chroma + 120;
  } else {
    hue = 60.0 * (c.r - c.g) / chroma + 240;
  }
  // Reds with more blue than green come out negative: (200, 0, 100) gives -30, hence 330. Adding
  // 30 makes sector 6, which the modulo below wraps back to red.
  if (hue < 0) hue += 360;
  // Sectors of 60 degrees centred on red, yellow, green, cyan, blue, magenta,
  // mapped to their ANSI numbers.
  static constexpr int kByHue[6] = {1, 3, 2, 6, 4, 5};
  const int sector = static_cast<int>((hue + 30) / 60) % 6;
  return kByHue[sector] + (hi > 180 ? 8 : 0);
}

// The profile as a number, or -1 while none has been detected or set.
std::atomic<int> g_profile{-1};

}  // namespace

// Malformed text leaves the default colour, as components are assigned only once all digits are
// read.
Color::Color(std::string_view text) {
  if (!text.empty() && text[0] == '#') {
    int v[6];
    if (text.size() == 7) {
      for (int k = 0; k < 6; ++k) {
        if ((v[k] = HexDigitValue(text[k + 1])) < 0) return;
      }
      *this = RGB(static_cast<std::uint8_t>(v[0] * 16 + v[1]),
                  static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                  static_cast<std::uint8_t>(v[4] * 16 + v[5]));
    } else if (text.size() == 4) {
      // Times 17 doubles the digit: "8" becomes 136, the same as "88".
      for (int k = 0; k < 3; ++k) {
        if ((v[k] = HexDigitValue(text[k + 1])) < 0) return;
      }
      *this = RGB(static_cast<std::uint8_t>(v[0] * 17), static_cast<std::uint8_t>(v[1] * 17),
                  static_cast<std::uint8_t>(v[2] * 17));
    }
    return;
  }
  if (text.empty() || text.size() > 3) return;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return;
    n = n * 10 + (c - '0');
  }
  // 256 to 999 get this far and stay without a colour.
  if (n <= 255) *this = Indexed(n);
}

Color Color::RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Color c;
  c.kind_ = Kind::kRGB;
  c.r_ = r, c.g_ = g, c.b_ = b;
  return c;
}

Color Color::Indexed(int index) {
  Color c;
  if (index < 0 || index > 255) return c;
  c.kind_ = Kind::kIndexed;
  c.index_ = index;
  const auto rgb = IndexedRGB(index);
  c.r_ = static_cast<std::uint8_t>(rgb.r);
  c.g_ = static_cast<std::uint8_t>(rgb.g);
  c.b_ = static_cast<std::uint8_t>(rgb.b);
  return c;
}

// Returns bare parameters, without the escape prefix or the final "m"; empty means there is
// nothing to set.
std::string ColorParams(const Color& c, bool background, ColorProfile profile) {
  if (c.IsNone() || profile == ColorProfile::kNone) return {};
  const ::zelvo::tui::RGB rgb{c.r(), c.g(), c.b()};
  int index;
  if (c.kind() == Color::Kind::kRGB) {
    if (profile == ColorProfile::kTrueColor) {
      return std::string(background ? "48;2;" : "38;2;") + std::to_string(c.r()) + ";" +
             std::to_string(c.g()) + ";" + std::to_string(c.b());
    }
    index = profile == ColorProfile::kANSI256 ? Nearest256(rgb) : Nearest16(rgb);
  } else {
    index = c.index();
    // Basic indexes stay as they are, so the terminal's theme still decides how they look.
    if (profile == ColorProfile::kANSI16 && index >= 16) index = Nearest16(rgb);
  }
  if (index < 8) return std::to_string((background ? 40 : 30) + index);
  // Index 9 becomes 91 as foreground and 101 as background.
  if (index < 16) return std::to_string((background ? 100 : 90) + index - 8);
  return std::string(background ? "48;5;" : "38;5;") + std::to_string(index);
}

ColorProfile DetectColorProfile(const EnvLookup& env) {
  const auto no_color = env("NO_COLOR");
  // Checked first, so it beats COLORTERM; an empty NO_COLOR is ignored.
  if (no_color && !no_color->empty()) return ColorProfile::kNone;
  const auto term = env("TERM");
  if (!term || term->empty() || *term == "dumb") return ColorProfile::kNone;
  if (const auto ct = env("COLORTERM"); ct && (*ct == "truecolor" || *ct == "24bit")) {
    return ColorProfile::kTrueColor;
  }
  if (term->find("256color") != std::string::npos) return ColorProfile::kANSI256;
  return ColorProfile::kANSI16;
}

ColorProfile DefaultColorProfile() {
  int p = g_profile.load(std::memory_order_acquire);
  if (p < 0) {
    p = static_cast<int>(
        DetectColorProfile([](std::string_view name) -> std::optional<std::string> {
          const char* v = std::getenv(std::string(name).c_str());
          if (v == nullptr) return std::nullopt;
          return std::string(v);
        }));
    int expected = -1;
    // If another thread stored a profile meanwhile, the exchange fails and puts that value in
    // `expected`, so an explicit setting is not overwritten by detection.
    if (!g_profile.compare_exchange_strong(expected, p)) p = expected;
  }
  return static_cast<ColorProfile>(p);
}

void SetDefaultColorProfile(ColorProfile profile) {
  g_profile.store(static_cast<int>(profile), std::memory_order_release);
}

// Reading the old profile runs detection if needed, so a real profile is restored, never -1. The
// change is visible to all threads, and nested guards must end in reverse order.
ScopedColorProfile::ScopedColorProfile(ColorProfile profile) : saved_(DefaultColorProfile()) {
  SetDefaultColorProfile(profile);
}

ScopedColorProfile::~ScopedColorProfile() { SetDefaultColorProfile(saved_); }

}  // namespace zelvo::tui
