// Writing text to the system clipboard.
//
//   if (Status st = platform::CopyToClipboard(plaintext); !st) ... "clipboard: " + message
//
// The first available of: wl-copy (WAYLAND_DISPLAY set), xclip and xsel
// (DISPLAY set), pbcopy. Tools are found on PATH and run from an argument
// vector with the text on standard input. When none is available, there is
// no display, or the tool fails, the text goes to the terminal as an OSC 52
// sequence (which many terminals honour, over SSH too), wrapped in tmux's
// passthrough form inside tmux. Blocks until the tool has taken the text;
// call it off the interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::platform {

struct ClipboardOptions {
  // Reads WAYLAND_DISPLAY, DISPLAY and TMUX; the process environment when empty.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  // Receives the OSC 52 sequence; by default it is written to the
  // controlling terminal (/dev/tty).
  std::function<Status(std::string_view sequence)> write_terminal;
};

Status CopyToClipboard(std::string_view text);
Status CopyToClipboard(std::string_view text, const ClipboardOptions& options);

// The OSC 52 sequence that sets the clipboard to `text`: ESC ] 52 ; c ; base64 BEL,
// inside ESC P tmux; … ESC \ (with its escapes doubled) for tmux.
std::string Osc52Sequence(std::string_view text, bool tmux);

}  // namespace zelvo::platform
