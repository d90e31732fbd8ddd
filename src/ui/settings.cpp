#include "ui/settings.h"

#include <utility>

#include "ui/placeholder.h"

namespace zelvo::ui {

settingsModel newSettingsModel(std::shared_ptr<Session> session) {
  settingsModel m;
  m.session = std::move(session);

  return m;
}

std::string settingsModel::View() const { return notBuiltView("settings"); }

}  // namespace zelvo::ui
