/*
 * Builds the command that asks for another screen and gives each screen its short name.
 */
#include "ui/msgs.h"

namespace zelvo::ui {

tui::Cmd navigateCmd(Screen to) {
  return [to] { return tui::Msg(navigateMsg{to}); };
}

std::string_view ScreenName(Screen s) {
  // Without a default label a compiler can warn about a new Screen that has no name; unknown
  // values fall through to the empty one.
  switch (s) {
    case ScreenSplash:
      return "splash";
    case ScreenLogin:
      return "login";
    case ScreenUnlock:
      return "unlock";
    case ScreenInbox:
      return "inbox";
    case ScreenThread:
      return "thread";
    case ScreenMessage:
      return "message";
    case ScreenCompose:
      return "compose";
    case ScreenSettings:
      return "settings";
    case ScreenDecrypt:
      return "paste-decrypt";
    case ScreenContacts:
      return "contacts";
    case ScreenNone:
      break;
  }
  return "";
}

}  // namespace zelvo::ui
