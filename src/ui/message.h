// The message screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

struct messageModel {
  std::shared_ptr<Session> session;
  int width = 0;
  int height = 0;
  std::string id;
  std::string senderHash;
  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() { return {}; }
  tui::Cmd Update(const tui::Msg&) { return {}; }
  std::string View() const;
};

messageModel newMessageModel(std::shared_ptr<Session> session, std::string id,
                             std::string senderHash);

}  // namespace zelvo::ui
