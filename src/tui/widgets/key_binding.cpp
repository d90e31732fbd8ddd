/*
 * Matches a key by a linear search of the binding's names.
 */
#include "tui/widgets/key_binding.h"

#include <algorithm>

namespace zelvo::tui {

bool KeyBinding::Matches(const KeyMsg& key) const {
  return enabled_ && std::find(keys_.begin(), keys_.end(), key.key) != keys_.end();
}

}  // namespace zelvo::tui
