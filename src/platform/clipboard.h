// Writing text to the system clipboard.
//
//   if (Status st = platform::CopyToClipboard(plaintext); !st) ... "clipboard: " + message
//
// The first available of: wl-copy (WAYLAND_DISPLAY set), xclip and xsel
// (DISPLAY set), pbcopy. Tools are found on PATH and run from an argument
// vector with the text on standard input. When none is available, there is
// no display, or the tool fails, the text goes to the terminal as an OSC 52
// sequence (which many terminals honour, over SSH too; inside tmux as well,
// whose default hands it on). Blocks until the tool has taken the text, at
// most `tool_limit`: a tool still running then is ended and the copy fails
// with "<tool> did not finish in 5 s". Call it off the interface thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::platform {

struct ClipboardOptions {
  // Reads WAYLAND_DISPLAY and DISPLAY; the process environment when empty.
  std::function<std::optional<std::string>(std::string_view name)> getenv;
  // Receives the OSC 52 sequence; by default it is written to the
  // controlling terminal (/dev/tty).
  std::function<Status(std::string_view sequence)> write_terminal;
  // How long a clipboard tool may take in all.
  std::chrono::milliseconds tool_limit = std::chrono::seconds(5);
};

Status CopyToClipboard(std::string_view text);
Status CopyToClipboard(std::string_view text, const ClipboardOptions& options);

// The OSC 52 sequence that sets the clipboard to `text`: ESC ] 52 ; c ; base64 BEL.
std::string Osc52Sequence(std::string_view text);

}  // namespace zelvo::platform
