// The paste-decrypt screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct decryptModel : notBuiltScreen {

  std::string View() const;
};

decryptModel newDecryptModel(std::shared_ptr<Session> session);

}  // namespace zelvo::ui
