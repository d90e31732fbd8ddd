// An activity indicator that turns on the runtime's ticks.
//
//   tui::Spinner spin;                       // the ten braille frames, 12 per second
//   spin.SetStyle(accent);
//   Cmd Init() { return spin.Start(); }      // starts it
//   ...  if (auto c = spin.Update(msg, loading)) return c;  // the next tick, while shown
//   ...  spin.View()                         // the current frame
//
// Every tick carries the spinner's id and a tag: a tick for another spinner,
// or one made stale by a later start, changes nothing and is not renewed, so
// a spinner never runs faster than its rate however often it is started.
// A spinner turns only while it is shown: the first tick that finds it
// hidden stops it (no further tick, no frame drawn for it), and Start turns
// it again, so an idle screen costs nothing.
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

  // Turns the spinner unless it turns already: its first tick, or nothing.
  Cmd Start();
  // Whether a tick of the spinner is on its way.
  bool Turning() const { return turning_; }
  // The command of the current tick, whether or not the spinner turns.
  Cmd Tick() const;
  // On this spinner's current tick: the next frame and the next tick while
  // it is `shown`; otherwise the spinner stops until the next Start.
  Cmd Update(const Msg& msg, bool shown = true);
  // The current frame in the spinner's style.
  std::string View() const;

 private:
  SpinnerFrames frames_;
  Style style_;
  int id_;
  int tag_ = 0;
  size_t frame_ = 0;
  bool turning_ = false;
};

}  // namespace zelvo::tui
