#include "ui/compose.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash) {
  composeModel m;
  m.session = std::move(session);
  m.senderHash = std::move(senderHash);
  return m;
}

std::string composeModel::View() const { return notBuiltView("compose"); }

}  // namespace zelvo::ui
