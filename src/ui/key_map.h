// A screen's keys as data: what each key does and how the help shows it, in
// one table, so that a key and its help can never disagree.
//
//   enum class Act { Compose, Quit };
//   const KeyMap<Act> keys({{Act::Compose, {"c"}, OnBoth("Actions", "c", "compose")},
//                           {Act::Quit, {"q"}, OnLine("q", "quit")}});
//   if (const auto act = keys.Find(key.key)) switch (*act) { ... }
//   styles::HelpBar.Render(keys.HelpLine());    // "c compose  q quit"
//   keys.Panel();                               // the "?" panel's sections
//
// A binding may have no keys at all: it only documents something the help
// should name (the mouse).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::ui {

// How one binding reads in the help.
struct KeyHelp {
  std::string label;      // the keys as the help shows them: "j/k", "⏎"
  std::string desc;       // on the help line: "open"
  std::string section;    // the "?" panel's heading it is listed under; empty: not listed
  std::string panelDesc;  // in the panel, when it differs from `desc`
  bool line = true;       // shown on the help line
};

// Help on the line only, in the "?" panel only, or on both.
inline KeyHelp OnLine(std::string label, std::string desc) {
  return KeyHelp{std::move(label), std::move(desc), "", "", true};
}
inline KeyHelp InPanel(std::string section, std::string label, std::string desc) {
  return KeyHelp{std::move(label), "", std::move(section), std::move(desc), false};
}
inline KeyHelp OnBoth(std::string section, std::string label, std::string desc,
                      std::string panelDesc = "") {
  return KeyHelp{std::move(label), std::move(desc), std::move(section), std::move(panelDesc), true};
}

// A key the help does not name (ctrl+c, which quits everywhere).
inline KeyHelp Unlisted() { return KeyHelp{"", "", "", "", false}; }

// The help line of `helps`: each shown pair, key then description.
std::string HelpLineOf(const std::vector<const KeyHelp*>& helps);
// The "?" panel's text: each section's heading, then its pairs on one line.
std::string HelpPanelOf(const std::vector<const KeyHelp*>& helps);

template <typename Action>
struct KeyBind {
  Action action;
  std::vector<std::string> keys;  // the runtime's key names, compared exactly
  KeyHelp help;
};

template <typename Action>
class KeyMap {
 public:
  explicit KeyMap(std::vector<KeyBind<Action>> binds) : binds_(std::move(binds)) {}

  // The action of the first binding that names `key`.
  std::optional<Action> Find(std::string_view key) const {
    for (const KeyBind<Action>& b : binds_) {
      for (const std::string& k : b.keys) {
        if (k == key) return b.action;
      }
    }
    return std::nullopt;
  }

  std::string HelpLine() const { return HelpLineOf(helps()); }
  std::string Panel() const { return HelpPanelOf(helps()); }
  const std::vector<KeyBind<Action>>& Binds() const { return binds_; }

 private:
  std::vector<const KeyHelp*> helps() const {
    std::vector<const KeyHelp*> out;
    out.reserve(binds_.size());
    for (const KeyBind<Action>& b : binds_) out.push_back(&b.help);
    return out;
  }

  std::vector<KeyBind<Action>> binds_;
};

}  // namespace zelvo::ui
