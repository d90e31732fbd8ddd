// The settings screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct settingsModel : notBuiltScreen {
  std::string err;          // error banner
  std::string status;       // status line
  bool generating = false;  // a key generation is running
  std::string View() const;
};

settingsModel newSettingsModel(std::shared_ptr<Session> session);

}  // namespace zelvo::ui
