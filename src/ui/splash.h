// The splash screen: the brand figure and wordmark, shown once the session is
// known to be good, until 2.2 seconds pass, a key is pressed or the mouse is
// clicked. It then moves on to the screen chosen when it was entered.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tui/msg.h"
#include "ui/msgs.h"
#include "ui/session.h"

namespace zelvo::ui {

inline constexpr std::chrono::milliseconds kSplashDuration{2200};

// A tick of kSplashDuration that yields splashTickMsg.
tui::Cmd splashTickCmd();

struct splashModel {
  std::shared_ptr<Session> session;  // not used by the splash itself
  int width = 0;
  int height = 0;
  Screen next = ScreenInbox;  // ScreenUnlock or ScreenInbox
  bool finished = false;      // the splash has already asked to move on

  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() const { return splashTickCmd(); }
  // Left-button release anywhere, the tick or any key but "ctrl+c" (quit) moves on.
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Asks once to go to `next`; later calls do nothing.
  tui::Cmd continueNext();
};

}  // namespace zelvo::ui
