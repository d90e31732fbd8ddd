// What the inbox and the thread screen take alike: their own errors (the
// spinner stops, the error shows, cleaned) and the contact panel's news.
//
//   if (std::optional<tui::Cmd> cmd = takeSenderScreenNews(*this, msg)) return *cmd;
#pragma once

#include <any>
#include <optional>

#include "tui/msg.h"
#include "ui/msgs.h"
#include "util/text.h"

namespace zelvo::ui {

// None when `msg` is not one of these.
template <typename Screen>
std::optional<tui::Cmd> takeSenderScreenNews(Screen& s, const tui::Msg& msg) {
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    if (s.origin.Mine(*m)) {
      s.loading = false;
      s.err = StripControlOneLine(m->Error());
    }
    return tui::Cmd();
  }
  if (const auto* m = std::any_cast<contactSavedMsg>(&msg)) {
    s.status = m->text;
    s.err.clear();
  }
  if (s.contact.Takes(msg)) return s.contact.Update(msg, s.contacts.get());
  return std::nullopt;
}

}  // namespace zelvo::ui
