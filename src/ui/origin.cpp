/*
 * Numbers origins from one atomic counter, starting at 1 because 0 means unset.
 */
#include "ui/origin.h"

#include <atomic>

namespace zelvo::ui {

Origin Origin::Next(std::string_view name) {
  static std::atomic<uint64_t> last{0};
  Origin o;
  o.gen = ++last;
  o.tag = std::string(name) + "#" + std::to_string(o.gen);
  return o;
}

}  // namespace zelvo::ui
