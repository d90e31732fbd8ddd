// The message screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct messageModel : notBuiltScreen {
  std::string id;
  std::string senderHash;
  std::string View() const;
};

messageModel newMessageModel(std::shared_ptr<Session> session, std::string id,
                             std::string senderHash);

}  // namespace zelvo::ui
