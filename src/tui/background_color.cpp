#include "tui/background_color.h"

#include <algorithm>
#include <cmath>

#include "util/text.h"

namespace zelvo::tui {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kSt8 = 0x9c;  // the 8-bit string terminator
constexpr std::string_view kColorAnswer = "\x1b]11;";
constexpr std::string_view kAttributesAnswer = "\x1b[?";
// Device attributes are a handful of small numbers; more is not an answer.
constexpr size_t kMaxAttributes = 64;

// One component of 1 to 4 hexadecimal digits, scaled to 0..255.
std::optional<int> Component(std::string_view digits) {
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    const int v = HexDigitValue(c);
    if (v < 0) return std::nullopt;
    value = value * 16 + v;
  }
  const int max = (1 << (4 * static_cast<int>(digits.size()))) - 1;
  return (value * 255 + max / 2) / max;
}

// Where a colour answer whose text starts at `from` ends: one past its
// terminator, where its text ends, and whether a terminator ended it (another
// ESC starts something else and cuts it short). Nullopt while the answer is
// still arriving.
struct AnswerEnd {
  size_t end;
  size_t body_end;
  bool terminated;
};
std::optional<AnswerEnd> FindTerminator(std::string_view bytes, size_t from) {
  for (size_t i = from; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == kBel || b == kSt8) return AnswerEnd{i + 1, i, true};
    if (b == kEsc) {
      if (i + 1 == bytes.size()) return std::nullopt;  // the ESC of an ST, its "\\" on its way
      if (bytes[i + 1] == '\\') return AnswerEnd{i + 2, i, true};
      return AnswerEnd{i, i, false};
    }
  }
  return std::nullopt;
}

// True when `rest` is the start of `form` but not all of it.
bool StartsUnfinished(std::string_view rest, std::string_view form) {
  return rest.size() < form.size() && form.substr(0, rest.size()) == rest;
}

double Channel(std::uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<Color> ParseBackgroundColor(std::string_view spec) {
  size_t want;
  if (spec.starts_with("rgb:")) {
    spec.remove_prefix(4);
    want = 3;
  } else if (spec.starts_with("rgba:")) {
    spec.remove_prefix(5);
    want = 4;
  } else {
    return std::nullopt;
  }
  int rgb[3] = {0, 0, 0};
  for (size_t k = 0; k < want; ++k) {
    const size_t slash = spec.find('/');
    const bool last = k + 1 == want;
    if (last != (slash == std::string_view::npos)) return std::nullopt;
    const auto value = Component(spec.substr(0, slash));
    if (!value) return std::nullopt;
    if (k < 3) rgb[k] = *value;
    spec = last ? std::string_view() : spec.substr(slash + 1);
  }
  return Color::RGB(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                    static_cast<std::uint8_t>(rgb[2]));
}

BackgroundScan ScanBackgroundAnswer(std::string_view bytes) {
  BackgroundScan scan;
  size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) != kEsc) {
      scan.input += bytes[i++];
      continue;
    }
    const std::string_view rest = bytes.substr(i);
    if (rest.starts_with(kColorAnswer)) {
      const size_t body = i + kColorAnswer.size();
      const auto end = FindTerminator(bytes, body);
      if (!end) break;  // still arriving
      // However long the answer, only a short one is believed.
      const size_t length = end->body_end - body;
      if (!scan.color && end->terminated && length <= kMaxBackgroundAnswer) {
        scan.color = ParseBackgroundColor(bytes.substr(body, length));
      }
      i = end->end;
      continue;
    }
    if (rest.starts_with(kAttributesAnswer)) {
      size_t j = kAttributesAnswer.size();
      while (j < rest.size() && j < kMaxAttributes &&
             ((rest[j] >= '0' && rest[j] <= '9') || rest[j] == ';')) {
        ++j;
      }
      if (j < rest.size() && rest[j] == 'c') {
        scan.done = true;
        i += j + 1;
        continue;
      }
      if (j == rest.size() && j < kMaxAttributes) break;  // still arriving
      // Not the answer: an ordinary byte, and so is what follows it.
    } else if (rest.size() > 1 && StartsUnfinished(rest, kColorAnswer)) {
      // A colour answer on its way. (A lone ESC, or ESC "[", may be the
      // start of a key and goes to the decoder, which sorts it out.)
      break;
    }
    scan.input += bytes[i++];
  }
  return scan;
}

double RelativeLuminance(const Color& c) {
  if (c.IsNone()) return 0;
  return 0.2126 * Channel(c.r()) + 0.7152 * Channel(c.g()) + 0.0722 * Channel(c.b());
}

double ContrastRatio(const Color& a, const Color& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace zelvo::tui
