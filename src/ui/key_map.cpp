/*
 * Builds a screen's key help as styled text: a flat line, and a panel grouped under section
 * headings. Table order decides the order in both.
 */
#include "ui/key_map.h"

#include "ui/styles/theme.h"

namespace zelvo::ui {

std::string HelpLineOf(const std::vector<const KeyHelp*>& helps) {
  std::string out;
  for (const KeyHelp* h : helps) {
    if (h->line) out += styles::HelpPair(h->label, h->desc);
  }
  return out;
}

std::string HelpPanelOf(const std::vector<const KeyHelp*>& helps) {
  // Sections in the order they first appear.
  std::vector<std::string> order;
  for (const KeyHelp* h : helps) {
    // OnLine and Unlisted leave the section empty, which keeps their entries out of the panel.
    if (h->section.empty()) continue;
    bool seen = false;
    for (const std::string& s : order) seen = seen || s == h->section;
    if (!seen) order.push_back(h->section);
  }
  std::string out;
  for (const std::string& section : order) {
    std::string items;
    // Rescanning every help gathers interleaved sections: A, B, A yields one A heading with both
    // its entries.
    for (const KeyHelp* h : helps) {
      if (h->section != section) continue;
      // InPanel fills only panelDesc; OnBoth leaves it empty by default, so desc serves both
      // places.
      const std::string& desc = h->panelDesc.empty() ? h->desc : h->panelDesc;
      if (!items.empty()) items += " \u00b7 ";
      items += h->label;
      if (!desc.empty()) items += " " + desc;
    }
    if (!out.empty()) out += "\n";
    out += styles::Strong.Render(section) + "\n" + styles::Muted.Render("  " + items);
  }
  return out;
}

}  // namespace zelvo::ui
