// The compose screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

struct composeModel {
  std::shared_ptr<Session> session;
  int width = 0;
  int height = 0;
  std::string senderHash;  // reply mode when not empty
  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() { return {}; }
  tui::Cmd Update(const tui::Msg&) { return {}; }
  std::string View() const;
};

composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash);

}  // namespace zelvo::ui
