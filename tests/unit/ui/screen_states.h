// The main states of every screen, built as the screen would reach them
// (its start and the answers it waits for), for the frame tests: the kept
// frames at 80x24, and the fit of every state at every size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/session.h"
#include "ui_fixture.h"

namespace zelvo::ui::testing {

struct ScreenState {
  std::string name;                    // "inbox-listed"
  std::function<std::string()> frame;  // the screen's View
  // Text that must still show once the frame is fitted to the smallest
  // terminal (the selected row, the error's start, a hint); empty: none.
  std::string mustShow = {};
};

// What the frame tests need around MainStates: a throw-away configuration
// home, local time UTC, and a session that never reaches a service.
struct StatesHome {
  TempConfigHome home;
  UTCZone utc;
  std::shared_ptr<Session> session =
      std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));
};

// Every state at `width` x `height`. Dates are drawn: call with local time
// UTC (UTCZone).
std::vector<ScreenState> MainStates(const std::shared_ptr<Session>& session, int width, int height);

}  // namespace zelvo::ui::testing
