// The terminal input decoder: any bytes, cut into chunks anywhere, with the
// reader's wait running out between some of them.
#include <variant>
#include <vector>

#include "fuzz.h"
#include "tui/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelvo::fuzz::Check;
  zelvo::tui::InputDecoder d;
  std::vector<zelvo::tui::InputEvent> out;
  // The first byte of each chunk is its length (0: the wait ran out).
  size_t i = 0;
  while (i < size) {
    const size_t n = data[i++];
    if (n == 0) {
      d.Timeout(out);
      continue;
    }
    const size_t take = n < size - i ? n : size - i;
    d.Feed(zelvo::fuzz::Text(data + i, take), out);
    i += take;
  }
  d.Timeout(out);
  d.Timeout(out);
  Check(d.TimeoutAfter().count() == 0, "nothing pending after the wait ran out twice");
  for (const auto& ev : out) {
    if (const auto* k = std::get_if<zelvo::tui::KeyMsg>(&ev)) {
      Check(!k->key.empty(), "a key has a name");
      Check(!zelvo::fuzz::HasControl(k->key, false), "a key name holds no control character");
    }
  }
  return 0;
}
