// The splash screen: the brand figure and wordmark, shown once the session is
// known to be good, until 2.2 seconds pass, a key is pressed or the mouse is
// clicked. It then moves on to the screen decided when it was entered.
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

// Decides where the splash leads: splashNextMsg with ScreenUnlock when a key
// is configured (which may run gpg), else ScreenInbox.
tui::Cmd splashNextCmd(std::shared_ptr<Session> session);

struct splashModel {
  std::shared_ptr<Session> session;  // not used by the splash itself
  int width = 0;
  int height = 0;
  Screen next = ScreenInbox;  // ScreenUnlock or ScreenInbox
  bool finished = false;      // the splash has already asked to move on
  bool deciding = false;      // `next` is not known yet (splashNextMsg sets it)
  bool waiting = false;       // asked to move on while deciding: goes once it is known

  void SetSize(int w, int h) {
    width = w;
    height = h;
  }
  tui::Cmd Init() const { return splashTickCmd(); }
  // Left-button release anywhere, the tick or any key but "ctrl+c" (quit) moves on.
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Asks once to go to `next`; later calls do nothing. While `next` is still
  // being decided the splash waits for it, showing that it does.
  tui::Cmd continueNext();
};

}  // namespace zelvo::ui
