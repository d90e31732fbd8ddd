#include "ui/decrypt.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

decryptModel newDecryptModel(std::shared_ptr<Session> session) {
  decryptModel m;
  m.session = std::move(session);

  return m;
}

std::string decryptModel::View() const { return notBuiltView("paste-decrypt"); }

}  // namespace zelvo::ui
