// The terminal's answer to the background-colour question: any bytes, as a
// whole read and as a colour text on their own.
#include <string>
#include <string_view>

#include "fuzz.h"
#include "tui/background_color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelvo::fuzz::Check;
  const std::string_view bytes = zelvo::fuzz::Text(data, size);
  const zelvo::tui::BackgroundScan scan = zelvo::tui::ScanBackgroundAnswer(bytes);
  // What is handed on as input is the read with the answers taken out: the
  // same bytes, in the same order, never more.
  size_t at = 0;
  for (const char c : scan.input) {
    at = bytes.find(c, at);
    Check(at != std::string_view::npos, "input bytes come from the read, in order");
    ++at;
  }
  if (bytes.find('\x1b') == std::string_view::npos) {
    Check(scan.input == bytes, "without an ESC everything is input");
    Check(!scan.color && !scan.done, "without an ESC there is no answer");
  }
  if (scan.color) {
    Check(bytes.find("\x1b]11;") != std::string_view::npos, "a colour comes from an answer");
  }
  (void)zelvo::tui::ParseBackgroundColor(bytes);
  return 0;
}
