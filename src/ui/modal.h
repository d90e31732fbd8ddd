// The dialog shown over the unlock or inbox screen when there is neither a
// GnuPG program nor a key file: it says where to get GnuPG and offers the
// settings (to set a key file) or to dismiss it for the rest of the run.
#pragma once

#include <string>

#include "tui/msg.h"
#include "ui/session.h"

namespace zelvo::ui {

// gpg is not found (or switched off) and no key-file path is set (a path of
// only white space counts as none).
bool needsGPGInstallPrompt(Session& session);

struct gpgMissingModal {
  int width = 0;
  int height = 0;
  int focus = 0;  // 0: "open settings", 1: "dismiss"

  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  // tab/left/right/h/l swap the focus; "s" opens the settings; "esc"
  // dismisses; "enter" presses the focused button; clicks press buttons.
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;
};

}  // namespace zelvo::ui
