// Progress texts: a status line that says an operation is under way ends in
// "…" ("looking up key…"). Once the operation has failed, the line must not
// go on saying it runs: the error says what happened instead.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::ui {

inline bool IsProgressText(std::string_view text) {
  constexpr std::string_view kEllipsis = "\u2026";
  return text.size() >= kEllipsis.size() &&
         text.substr(text.size() - kEllipsis.size()) == kEllipsis;
}

// Empties `status` when it is a progress text.
inline void DropProgress(std::string& status) {
  if (IsProgressText(status)) status.clear();
}

}  // namespace zelvo::ui
