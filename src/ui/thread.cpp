#include "ui/thread.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

threadModel newThreadModel(std::shared_ptr<Session> session, std::string senderHash) {
  threadModel m;
  m.session = std::move(session);
  m.senderHash = std::move(senderHash);
  return m;
}

std::string threadModel::View() const { return notBuiltView("thread"); }

}  // namespace zelvo::ui
