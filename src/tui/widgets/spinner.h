// An activity indicator that turns on the runtime's ticks.
//
//   tui::Spinner spin;                       // the ten braille frames, 12 per second
//   spin.SetStyle(accent);
//   Cmd Init() { return spin.Tick(); }       // starts it
//   ...  if (auto c = spin.Update(msg)) return c;  // the next tick
//   ...  spin.View()                         // the current frame
//
// Every tick carries the spinner's id and a tag: a tick for another spinner,
// or one made stale by a later start, changes nothing and is not renewed, so
// a spinner never runs faster than its rate however often it is started.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"

namespace zelvo::tui {

struct SpinnerFrames {
  std::vector<std::string> frames;
  std::chrono::milliseconds interval;
};

// "⠋" "⠙" "⠹" "⠸" "⠼" "⠴" "⠦" "⠧" "⠇" "⠏", 12 frames per second.
SpinnerFrames MiniDotSpinner();

struct SpinnerTickMsg {
  int id = 0;
  int tag = 0;
  std::chrono::system_clock::time_point time;
};

class Spinner {
 public:
  explicit Spinner(SpinnerFrames frames = MiniDotSpinner());

  int id() const { return id_; }
  void SetStyle(Style s) { style_ = std::move(s); }
  const SpinnerFrames& Frames() const { return frames_; }

  // The command that starts the spinner: its first tick.
  Cmd Tick() const;
  // On this spinner's current tick: the next frame and the next tick.
  Cmd Update(const Msg& msg);
  // The current frame in the spinner's style.
  std::string View() const;

 private:
  SpinnerFrames frames_;
  Style style_;
  int id_;
  int tag_ = 0;
  size_t frame_ = 0;
};

}  // namespace zelvo::tui
