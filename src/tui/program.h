// The program loop: runs a Model in the terminal.
//
//   tui::Program p(std::make_unique<RootModel>(...),
//                  {.alt_screen = true, .mouse_cell_motion = true});
//   if (zelvo::Status st = p.Run(); !st) { /* "error: %v", exit 1 */ }
//
// One thread (the caller of Run) runs Init, Update and View. Input is read and
// decoded on its own thread. Every command runs on its own thread, so a
// command that blocks for long (a child process waiting for a passphrase)
// never holds up another; its result is queued back as a message, and an
// exception escaping it comes back as a CommandFailedMsg (see Named). Ticks,
// batches and the runtime commands (Quit, the mouse modes, WriteToTerminal,
// Notify) take no thread: timers live in the loop, which sleeps until the
// next timer, frame or message. A frame is drawn after updates, only when the
// view changed, at most `fps` times a second. When the loop ends, Run waits
// for running commands a short grace period (`command_grace`) and joins them;
// any still running are left behind and counted by AbandonedCommands. The
// terminal is restored on every way out, including an exception escaping the
// model, SIGINT, SIGTERM, SIGHUP (the process then ends by that signal) and
// crash signals.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tui/msg.h"
#include "tui/notify.h"
#include "util/result.h"

namespace zelvo::tui {

// The loop's sense of time: when a frame is due and when a timer fires
// (`now`), and the time a tick reports (`wall`). Tests give a clock they move
// by hand; after moving it they wake the loop with Program::Send.
struct LoopClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> wall = [] {
    return std::chrono::system_clock::now();
  };
};

struct ProgramOptions {
  // Draw in the alternate screen; the previous contents come back on exit.
  bool alt_screen = false;
  // Report mouse presses, releases, wheel and motion with a button held.
  bool mouse_cell_motion = false;
  // Save the terminal's window title on start and put it back on every way
  // out (signals included), for a program that sets its own (an OSC 2
  // sequence sent with WriteToTerminal). The title stays while the terminal
  // is released to a child.
  bool save_title = false;
  // Ask the terminal to report when its window gains or loses the focus
  // (mode 1004). The reports reach the model as FocusMsg, and Notify sends a
  // desktop notification only while the window is not focused. Switched off
  // on every way out, as the other modes are.
  bool focus_reporting = false;
  // The sequences a desktop notification (Notify) is sent with.
  DesktopProtocol desktop = {};
  // Input and output; -1 means standard input / output, or the controlling
  // terminal (/dev/tty) when those are not terminals. The program does not
  // close descriptors it was given.
  int input_fd = -1;
  int output_fd = -1;
  // Tests: run on pipes without a terminal (no raw mode, no size query; the
  // size is `size`). Escape sequences are written all the same.
  bool headless = false;
  WindowSizeMsg size{80, 24};
  // Bytes the terminal sent before the loop started reading (keys typed
  // while a start-up question waited for its answer): decoded first.
  std::string early_input = {};
  // Restore the terminal on SIGINT/SIGTERM/SIGHUP and crash signals, and follow
  // SIGWINCH. Off for programs that run several Programs or own their signals.
  bool handle_signals = true;
  // While the program owns a terminal, send standard error to the null device
  // so that libraries which print diagnostics there cannot scribble over the
  // frame. Restored before Run returns.
  bool quiet_stderr = false;
  int fps = 60;
  LoopClock clock = {};
  // How long Run waits, after the loop ends, for commands still running
  // (a request under way, a child process) before it leaves them behind.
  std::chrono::milliseconds command_grace{250};
};

class Program {
 public:
  explicit Program(std::unique_ptr<Model> model, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs until a Quit command (or Quit()). Fails when the terminal cannot be
  // set up ("open terminal: ...") or written, and when an exception escapes
  // the model's Init, Update or View, a tick's function or the input reader
  // ("internal error: <what>"); the terminal is restored first.
  Status Run();

  // Any thread: delivers `msg` to Update as if a command had returned it.
  void Send(Msg msg);
  // Any thread: ends Run as a Quit command would.
  void Quit();

  // Any thread (typically a command about to start a child process that needs
  // the terminal): cooked mode, main screen, cursor shown, mouse and paste
  // reporting off, input no longer read. Returns once the terminal is handed
  // over. Calls nest; the terminal is taken back when every Release has its
  // Restore. No-op for a program that is not running.
  void ReleaseTerminal();
  // Takes the terminal back: raw mode, the screen and modes as they were, and
  // a full redraw.
  void RestoreTerminal();

  // The model (after Run, for tests).
  Model& model();

  // Commands that were still running when Run returned: they outlived the
  // grace period and were left behind. A program that has any must leave
  // without running static destructors (std::_Exit after flushing its
  // output), since those threads may still use what the destructors tear
  // down.
  int AbandonedCommands() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Releases the terminal of the running Program (if any) for the lifetime of
// the guard: for a command that runs a child process using the terminal.
class ScopedTerminalRelease {
 public:
  ScopedTerminalRelease();
  ~ScopedTerminalRelease();
  ScopedTerminalRelease(const ScopedTerminalRelease&) = delete;
  ScopedTerminalRelease& operator=(const ScopedTerminalRelease&) = delete;

 private:
  std::shared_ptr<void> control_;  // the program released, if one was running
};

// A command that runs `fn` with the terminal released and returns its result.
// A name given to `fn` with Named stays its name.
Cmd WithTerminalReleased(Cmd fn);

}  // namespace zelvo::tui
