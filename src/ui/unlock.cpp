#include "ui/unlock.h"

#include <utility>

#include "crypto/gpg.h"
#include "ui/msgs.h"
#include "ui/placeholder.h"

namespace zelvo::ui {

unlockModel newUnlockModel(std::shared_ptr<Session> session) {
  unlockModel m;
  m.session = std::move(session);

  return m;
}

tui::Cmd generateGPGKeyCmd() {
  return []() -> tui::Msg {
    auto key = crypto::GenerateAnonymousGPGKey();
    if (!key) return errMsg{key.error()};
    return gpgKeyGeneratedMsg{*std::move(key)};
  };
}

std::string unlockModel::View() const { return notBuiltView("unlock"); }

}  // namespace zelvo::ui
