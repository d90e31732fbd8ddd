// Copying text to the system clipboard from a screen.
//
//   if (key == "y") return copyToClipboardCmd(plaintext);   // → clipboardCopiedMsg
//
// The copy runs in the background. A clipboard tool (wl-copy, xclip, xsel,
// pbcopy) takes the text directly; without one the text goes to the terminal
// as an OSC 52 sequence, which the command hands back in the message rather
// than writing it itself: the root model sends it through the runtime, so it
// never lands in the middle of a frame.
#pragma once

#include <string>

#include "platform/clipboard.h"
#include "tui/msg.h"

namespace zelvo::ui {

// Yields clipboardCopiedMsg: n = the text's length in bytes, or n = 0 with
// "nothing to copy" for an empty text and "clipboard: <why>" on failure.
tui::Cmd copyToClipboardCmd(std::string text);
// As above with the environment and tools of `options` (tests); its
// write_terminal is replaced by the hand-back to the runtime.
tui::Cmd copyToClipboardCmd(std::string text, platform::ClipboardOptions options);

}  // namespace zelvo::ui
