// Key bindings: key names with a help text, as data.
//
//   const tui::KeyBinding up({"up", "k"}, "↑/k", "up");
//   if (tui::Matches(key, up, down)) ...
//
// Key names are the runtime's KeyMsg names, compared exactly and
// case-sensitively ("g" and "G" differ).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tui/msg.h"

namespace zelvo::tui {

class KeyBinding {
 public:
  KeyBinding() = default;
  KeyBinding(std::vector<std::string> keys, std::string help_key, std::string help_desc)
      : keys_(std::move(keys)), help_key_(std::move(help_key)), help_desc_(std::move(help_desc)) {}

  const std::vector<std::string>& Keys() const { return keys_; }
  const std::string& HelpKey() const { return help_key_; }
  const std::string& HelpDesc() const { return help_desc_; }
  // A disabled binding matches nothing.
  bool Enabled() const { return enabled_ && !keys_.empty(); }

  void SetKeys(std::vector<std::string> keys) { keys_ = std::move(keys); }
  void SetHelp(std::string key, std::string desc) {
    help_key_ = std::move(key);
    help_desc_ = std::move(desc);
  }
  void SetEnabled(bool on) { enabled_ = on; }

  // Whether `key` is one of this binding's names and the binding is enabled.
  bool Matches(const KeyMsg& key) const;

 private:
  std::vector<std::string> keys_;
  std::string help_key_;
  std::string help_desc_;
  bool enabled_ = true;
};

// Whether `key` matches any of the bindings.
template <typename... B>
bool Matches(const KeyMsg& key, const B&... bindings) {
  return (bindings.Matches(key) || ...);
}

}  // namespace zelvo::tui
