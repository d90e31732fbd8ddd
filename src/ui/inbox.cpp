#include "ui/inbox.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

inboxModel newInboxModel(std::shared_ptr<Session> session) {
  inboxModel m;
  m.session = std::move(session);

  return m;
}

std::string inboxModel::View() const { return notBuiltView("inbox"); }

}  // namespace zelvo::ui
