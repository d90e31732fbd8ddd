// Messages and commands of the model-update-view runtime.
//
// A Msg is any value; handlers test for the kinds they know:
//   if (auto* k = std::any_cast<tui::KeyMsg>(&msg)) { if (k->key == "ctrl+c") return tui::Quit(); }
// A Cmd runs off the interface thread and its result comes back as a Msg. An
// empty Cmd is "no command".
#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace zelvo::tui {

using Msg = std::any;
using Cmd = std::function<Msg()>;

// ---- Input -------------------------------------------------------------

// A key press by name: "ctrl+c", "shift+tab", "enter", "esc", "backspace",
// "up", "pgdown", " " (space), "G", "é" (printable text as typed), "alt+x",
// "f1", "delete" and so on.
struct KeyMsg {
  std::string key;
  bool operator==(const KeyMsg&) const = default;
};

// A bracketed paste, delivered whole.
struct PasteMsg {
  std::string text;
  bool operator==(const PasteMsg&) const = default;
};

enum class MouseButton { None, Left, Middle, Right, WheelUp, WheelDown, WheelLeft, WheelRight };
enum class MouseAction { Press, Release, Motion };

// A mouse event in cells, 0-based from the top-left corner.
struct MouseMsg {
  int x = 0;
  int y = 0;
  MouseButton button = MouseButton::None;
  MouseAction action = MouseAction::Press;
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  // A click is a release of the left button.
  bool IsClick() const { return action == MouseAction::Release && button == MouseButton::Left; }
  bool IsWheel() const {
    return action == MouseAction::Press &&
           (button == MouseButton::WheelUp || button == MouseButton::WheelDown);
  }
  bool operator==(const MouseMsg&) const = default;
};

// The terminal window gained (CSI I) or lost (CSI O) the focus. Only sent by
// a terminal with focus reporting on (ProgramOptions::focus_reporting).
struct FocusMsg {
  bool focused = false;
  bool operator==(const FocusMsg&) const = default;
};

// The terminal's size, at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSizeMsg&) const = default;
};

// ---- Commands ----------------------------------------------------------

struct QuitMsg {};
struct BatchMsg {
  std::vector<Cmd> cmds;
};
struct EnableMouseCellMotionMsg {};
struct DisableMouseMsg {};
struct WriteToTerminalMsg {
  std::string bytes;
};

// Ends the program: the terminal is restored and Run returns.
Cmd Quit();
// Turns on mouse reporting of presses, releases and motion with a button held.
Cmd EnableMouseCellMotion();
// Turns mouse reporting off.
Cmd DisableMouse();
// Writes `bytes` to the terminal as they are, between two frames (never in
// the middle of one): for the few sequences a program means to send itself,
// such as an OSC 52 clipboard write. Dropped while the terminal is released.
Cmd WriteToTerminal(std::string bytes);

// Runs every command concurrently. Empty entries drop out; a single entry is
// returned as itself and none as the empty Cmd.
Cmd Batch(std::vector<Cmd> cmds);
template <typename... C>
Cmd Batch(C... cmds) {
  return Batch(std::vector<Cmd>{Cmd(std::move(cmds))...});
}

// After `d`, delivers fn(the time it fired). The program keeps the timer in
// its own loop, so a tick costs no thread; `fn` runs on the interface thread
// when the timer fires and should only build the message (anything slow
// belongs to the command that message leads to).
Cmd Tick(std::chrono::milliseconds d, std::function<Msg(std::chrono::system_clock::time_point)> fn);

// ---- Commands that fail -------------------------------------------------------

// A command ended with an exception instead of a message (a library that
// throws, memory running out, a thread that could not be started). The
// program catches whatever escapes a command on its thread and delivers this
// instead: `command` is the name given with Named ("a background task" for a
// command without one), `what` the exception's what() ("unknown exception"
// for a type not derived from std::exception). The other commands of a batch
// are not affected.
struct CommandFailedMsg {
  std::string command;
  std::string what;
  bool operator==(const CommandFailedMsg&) const = default;
};

// `cmd` under a name its failure is reported with:
//   return tui::Named("load threads", loadThreads(session));
// Every command inside a named batch reports that name, unless it has a name
// of its own (the innermost name counts). The empty Cmd stays empty.
Cmd Named(std::string name, Cmd cmd);

// ---- What the runtime recognises inside a Cmd ------------------------------
// Tick and Batch return these callables so that the program can schedule or
// unpack them without a thread. Run as plain commands (outside a program)
// they behave as their functions say: the tick waits, then fires.

struct TickCmd {
  std::chrono::milliseconds delay{0};
  std::function<Msg(std::chrono::system_clock::time_point)> fn;
  Msg operator()() const;
};

struct BatchCmd {
  std::vector<Cmd> cmds;
  Msg operator()() const { return BatchMsg{cmds}; }
};

// A command and its name (Named). Run as a plain command it is the command
// itself: exceptions are caught only by a program.
struct NamedCmd {
  std::string name;
  Cmd cmd;
  Msg operator()() const { return cmd(); }
};

// Quit, the mouse modes and terminal writes: carried out by the program at
// once, on the interface thread.
struct RuntimeCmd {
  Msg msg;
  Msg operator()() const { return msg; }
};

// ---- Models -------------------------------------------------------------

// A model is owned by the runtime; Update changes it in place and returns at
// most one command. Init, Update and View run on the interface thread only.
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

}  // namespace zelvo::tui
