// The thread screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

struct threadModel {
  std::shared_ptr<Session> session;
  int width = 0;
  int height = 0;
  std::string senderHash;
  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() { return {}; }
  tui::Cmd Update(const tui::Msg&) { return {}; }
  std::string View() const;
};

threadModel newThreadModel(std::shared_ptr<Session> session, std::string senderHash);

}  // namespace zelvo::ui
