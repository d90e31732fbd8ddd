// The Markdown renderer: any text, at a width chosen by the first byte. What
// it draws holds no control character beyond its own escape sequences, and
// those are whole: a message can never start a sequence of its own.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "markdown/render.h"
#include "tui/color.h"

namespace {

// `s` without complete CSI (ESC [ ... final) and OSC (ESC ] ... BEL or ESC \)
// sequences; an incomplete one is left in, so the check below finds it.
std::string withoutSequences(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
             static_cast<unsigned char>(s[j]) <= 0x3F) {
        ++j;
      }
      if (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x40 &&
          static_cast<unsigned char>(s[j]) <= 0x7E) {
        i = j + 1;
        continue;
      }
    } else if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == ']') {
      size_t j = i + 2;
      while (j < s.size() && s[j] != '\a' && s[j] != '\x1b' &&
             static_cast<unsigned char>(s[j]) >= 0x20) {
        ++j;
      }
      if (j < s.size() && s[j] == '\a') {
        i = j + 1;
        continue;
      }
      if (j + 1 < s.size() && s[j] == '\x1b' && s[j + 1] == '\\') {
        i = j + 2;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  zelvo::markdown::Options opts;
  opts.width = 1 + data[0] % 120;
  opts.profile = zelvo::tui::ColorProfile::kTrueColor;
  auto out = zelvo::markdown::Render(zelvo::fuzz::Text(data + 1, size - 1), opts);
  if (!out) return 0;
  zelvo::fuzz::Check(!zelvo::fuzz::HasControl(withoutSequences(*out), true),
                     "rendered text holds no control character beyond whole sequences");
  return 0;
}
