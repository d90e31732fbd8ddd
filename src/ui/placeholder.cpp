/*
 * Appends a fixed suffix to the name and renders it in Muted.
 */
#include "ui/placeholder.h"

#include "ui/styles/theme.h"

namespace zelvo::ui {

std::string notBuiltView(std::string_view name) {
  std::string line(name);
  line += " \u2014 not built yet";
  return styles::Muted.Render(line);
}

}  // namespace zelvo::ui
