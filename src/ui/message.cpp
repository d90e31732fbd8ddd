#include "ui/message.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

messageModel newMessageModel(std::shared_ptr<Session> session, std::string id,
                             std::string senderHash) {
  messageModel m;
  m.session = std::move(session);
  m.id = std::move(id);
  m.senderHash = std::move(senderHash);
  return m;
}

std::string messageModel::View() const { return notBuiltView("message"); }

}  // namespace zelvo::ui
