// The terminal as a running program shares it between its threads: the
// interface thread draws and sets modes, command threads release the terminal
// to a child process and take it back, the input reader pauses meanwhile.
// One lock (`mu`) guards every field and orders every write to the terminal.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tui/message_queue.h"
#include "util/fd.h"
#include "util/result.h"

namespace zelvo::tui {

// Pushed by TerminalControl::Restore: the terminal is back, redraw all of it.
struct RepaintMsg {};

struct TerminalControl {
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  // Releases not yet matched by a Restore; while above zero the terminal
  // belongs to a child and nothing is written to it.
  int releases = 0;
  // The reader's handshake: asked to pause, paused, running at all, asked to stop.
  bool pause_reader = false;
  bool reader_paused = false;
  bool reader_running = false;
  bool stop_reader = false;

  int in_fd = -1;
  int out_fd = -1;
  // Whether in_fd is a terminal whose modes are switched (not headless).
  bool tty_modes = false;
  termios cooked{};
  termios raw{};
  bool alt_screen = false;
  bool mouse = false;
  bool save_title = false;
  bool focus_reporting = false;
  // Rows of the last frame: where the cursor is left on the main screen.
  int drawn_rows = 0;
  // A byte written here wakes the reader from its poll.
  Fd wake_read, wake_write;
  // The first failed write; later writes are skipped.
  std::optional<Error> write_error;
  std::shared_ptr<MessageQueue> queue;

  // Writes to out_fd, unless a write has failed before. Under `mu`.
  void Write(std::string_view bytes);
  // Wakes the reader from its poll. Any thread.
  void WakeReader() const;

  // The modes the program draws in, switched on.
  std::string EnterSequence() const;
  // Those modes switched off again, attributes reset, the cursor shown.
  std::string LeaveSequence() const;
  // What the signal handlers write on the way out, fixed when the program
  // starts: every mode it may switch on, switched off; the title put back.
  std::string SignalRestoreSequence() const;

  // Hands the terminal over (cooked mode, main screen, modes off, reader
  // paused); nests. Any thread but the reader's.
  void Release();
  // Takes it back once every Release has its Restore, and asks the
  // interface thread for a full redraw.
  void Restore();
};

}  // namespace zelvo::tui
