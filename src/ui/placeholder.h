// What the screens that are not built yet share: the session and the size.
// Such a screen shows one muted line with its name and ignores every message.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

struct notBuiltScreen {
  std::shared_ptr<Session> session;
  int width = 0;
  int height = 0;

  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() { return {}; }
  tui::Cmd Update(const tui::Msg&) { return {}; }
};

// "<name> — not built yet" in the muted style.
std::string notBuiltView(std::string_view name);

}  // namespace zelvo::ui
