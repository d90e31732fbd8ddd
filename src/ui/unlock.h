// The unlock screen. Not built yet: it shows its name and does nothing else.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/placeholder.h"
#include "ui/session.h"

namespace zelvo::ui {

struct unlockModel : notBuiltScreen {
  std::string err;          // error line
  std::string info;         // information line
  bool busy = false;        // an unlock attempt is running
  bool generating = false;  // key generation or the claim after it is running
  std::string View() const;
};

unlockModel newUnlockModel(std::shared_ptr<Session> session);

// Generates an anonymous GnuPG key pair (no time limit: it ends when gpg
// does). Yields gpgKeyGeneratedMsg with the new key, or errMsg.
tui::Cmd generateGPGKeyCmd();

}  // namespace zelvo::ui
