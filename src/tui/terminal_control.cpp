#include "tui/terminal_control.h"

#include <unistd.h>

#include <algorithm>

#include "tui/notify.h"
#include "tui/terminal.h"
#include "util/errno_text.h"

namespace zelvo::tui {

void TerminalControl::Write(std::string_view bytes) {
  if (write_error) return;
  if (int e = WriteAll(out_fd, bytes)) write_error = Error("write terminal: " + ErrnoText(e));
}

void TerminalControl::WakeReader() const {
  const char b = 'x';
  [[maybe_unused]] const ssize_t n = ::write(wake_write.get(), &b, 1);
}

std::string TerminalControl::EnterSequence() const {
  std::string s;
  if (alt_screen) s += kAltScreenOn;
  s += kCursorHide;
  s += kPasteOn;
  if (mouse) s += kMouseOn;
  if (focus_reporting) s += kFocusReportOn;
  return s;
}

std::string TerminalControl::LeaveSequence() const {
  std::string s = "\x1b[0m";
  if (focus_reporting) s += kFocusReportOff;
  if (mouse) s += kMouseOff;
  s += kPasteOff;
  s += kCursorShow;
  if (alt_screen) {
    s += kAltScreenOff;
  } else {
    // Leave the cursor under what was drawn so the shell continues below it.
    s += "\x1b[" + std::to_string(std::max(1, drawn_rows)) + ";1H\r\n";
  }
  return s;
}

std::string TerminalControl::SignalRestoreSequence() const {
  // CAN first: it ends any escape sequence a frame was in the middle of.
  std::string s = "\x18";
  s += "\x1b[0m";
  if (focus_reporting) s += kFocusReportOff;
  // The mouse may be switched on later, and the handler cannot know.
  s += kMouseOff;
  s += kPasteOff;
  s += kCursorShow;
  if (alt_screen) s += kAltScreenOff;
  if (save_title) s += kTitlePop;
  return s;
}

void TerminalControl::Release() {
  std::unique_lock lock(mu);
  if (!running || releases++ > 0) return;
  // The child reads the terminal now: stop reading and wait until the
  // reader is really out of the way.
  pause_reader = true;
  WakeReader();
  cv.wait(lock, [&] { return reader_paused || !reader_running; });
  Write(LeaveSequence());
  if (tty_modes) ::tcsetattr(in_fd, TCSADRAIN, &cooked);
}

void TerminalControl::Restore() {
  std::unique_lock lock(mu);
  if (!running || releases == 0 || --releases > 0) return;
  if (tty_modes) ::tcsetattr(in_fd, TCSADRAIN, &raw);
  Write(EnterSequence());
  pause_reader = false;
  cv.notify_all();
  queue->Push(RepaintMsg{});
}

}  // namespace zelvo::tui
