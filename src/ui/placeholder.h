// The view of a screen that is not built yet: one muted line with its name.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::ui {

// "<name> — not built yet" in the muted style.
std::string notBuiltView(std::string_view name);

}  // namespace zelvo::ui
