// The compose screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct composeModel : notBuiltScreen {
  std::string senderHash;  // reply mode when not empty
  std::string View() const;
};

composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash);

}  // namespace zelvo::ui
