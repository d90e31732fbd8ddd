// The inbox screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct inboxModel : notBuiltScreen {

  std::string View() const;
};

inboxModel newInboxModel(std::shared_ptr<Session> session);

}  // namespace zelvo::ui
