// The terminal device: descriptors, modes, size, the control sequences the
// program uses, and the process-wide restore that runs from signal handlers.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tui/msg.h"
#include "util/fd.h"
#include "util/result.h"

namespace zelvo::tui {

// ---- Control sequences -------------------------------------------------------

inline constexpr std::string_view kAltScreenOn = "\x1b[?1049h";
inline constexpr std::string_view kAltScreenOff = "\x1b[?1049l";
inline constexpr std::string_view kCursorHide = "\x1b[?25l";
inline constexpr std::string_view kCursorShow = "\x1b[?25h";
inline constexpr std::string_view kPasteOn = "\x1b[?2004h";
inline constexpr std::string_view kPasteOff = "\x1b[?2004l";
// Presses, releases and motion with a button held (1002), SGR coordinates (1006).
inline constexpr std::string_view kMouseOn = "\x1b[?1002h\x1b[?1006h";
inline constexpr std::string_view kMouseOff = "\x1b[?1002l\x1b[?1003l\x1b[?1006l";
// The window and icon titles pushed on the terminal's title stack, and popped
// back: a program that sets its own title leaves the user's as it found it.
inline constexpr std::string_view kTitlePush = "\x1b[22;0t";
inline constexpr std::string_view kTitlePop = "\x1b[23;0t";

// ---- Modes and size ---------------------------------------------------------------

// Raw mode: no echo, no line editing, no signals from keys, no flow control,
// no output processing, 8-bit bytes, reads return as soon as a byte arrives.
termios RawModes(const termios& cooked);

// The size of the terminal on `fd`, if it is one and knows its size.
std::optional<WindowSizeMsg> TerminalSize(int fd);

// ---- Asking the terminal ------------------------------------------------------------

// Sends `query` to `out_fd` and collects what `in_fd` sends back, in raw mode,
// until `answered(bytes so far)` holds, `limit` bytes arrived or `timeout`
// passed. For start-up, before a Program owns the terminal. The modes are put
// back as they were without dropping pending input (keys typed meanwhile stay
// readable), also when a signal ends the process during the wait. Returns
// every byte read; an error when the terminal cannot be set up or written.
Result<std::string> QueryTerminal(int in_fd, int out_fd, std::string_view query,
                                  std::chrono::milliseconds timeout, size_t limit,
                                  const std::function<bool(std::string_view)>& answered);

// ---- Restore on the way out ------------------------------------------------------

// Arms the process-wide restore: on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGUSR1, SIGUSR2, SIGALRM and crash signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), and at exit(), `bytes` are
// written to `fd` and `modes` (when given) set on `tty_fd`, with async-signal-
// safe calls only; then the signal takes its previous course. SIGWINCH writes a
// byte to `winch_fd` (if >= 0). Handlers are installed only while armed.
void ArmRestore(int fd, std::string_view bytes, int tty_fd, const termios* modes, int winch_fd);
// Disarms it and puts the previous signal dispositions back.
void DisarmRestore();

// A function the restore calls, from the signal handler, when one of those
// signals ends the process (a program's children go with it, say). It must be
// async-signal-safe. Null for none; any thread.
void SetSignalExitHook(void (*hook)());

}  // namespace zelvo::tui
