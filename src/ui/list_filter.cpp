#include "ui/list_filter.h"

#include <algorithm>

#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {
constexpr int kQueryLimit = 64;
}  // namespace

ListFilter::ListFilter() {
  input_.SetPrompt("/ ");
  input_.SetCharLimit(kQueryLimit);
  input_.SetPromptStyle(styles::Accent);
  input_.SetTextStyle(styles::Strong);
}

tui::Cmd ListFilter::Open() {
  input_.CursorEnd();
  return input_.Focus();
}

bool ListFilter::take() {
  std::string q = ToLowerASCII(TrimUnicodeSpace(input_.Value()));
  if (q == query_) return false;
  query_ = std::move(q);
  return true;
}

bool ListFilter::Key(const tui::KeyMsg& key, tui::Cmd& cmd) {
  if (key.key == "esc") return Clear();
  if (key.key == "enter") {
    input_.Blur();
    return false;
  }
  cmd = input_.Update(key);
  return take();
}

bool ListFilter::Update(const tui::Msg& msg, tui::Cmd& cmd) {
  cmd = input_.Update(msg);
  return take();
}

bool ListFilter::Clear() {
  const bool was = Active();
  input_.Reset();
  input_.Blur();
  query_.clear();
  return was;
}

bool ListFilter::Matches(std::string_view text) const {
  if (query_.empty()) return true;
  return ToLowerASCII(text).find(query_) != std::string::npos;
}

std::string ListFilter::View(int width) const {
  tui::TextInput shown = input_;
  shown.SetWidth(std::max(width - 3, 1));
  return shown.View();
}

}  // namespace zelvo::ui
