// Writing the compose body in the user's own editor ("ctrl+o").
//
//   return editInEditorCmd(body.Value(), origin.gen);   // → editorDoneMsg
//
// The command hands the terminal to the editor through the runtime, as a
// pinentry gets it, and takes it back (with a full redraw) whatever the
// editor did. The text goes through a new 0600 file in $XDG_RUNTIME_DIR only,
// a directory that lives in memory and is the user's alone; it is removed as
// soon as the editor is done.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tui/msg.h"
#include "util/error.h"
#include "util/secure_bytes.h"

namespace zelvo::ui {

// The editor is done. Exit status 0: `text` is what the file holds now.
// Any other end: `why` says how it ended ("exit status 1"). `err`: it could
// not be run at all (no editor named, no private directory, no such program).
struct editorDoneMsg {
  uint64_t gen = 0;
  std::shared_ptr<const SecureBytes> text = {};
  std::string why = {};
  std::optional<Error> err = {};
};

// Runs $VISUAL (else $EDITOR) on a file holding `body`. → editorDoneMsg.
tui::Cmd editInEditorCmd(std::string body, uint64_t gen);

// Removes the edit files a crashed run left in $XDG_RUNTIME_DIR; no message.
tui::Cmd removeStaleEditFilesCmd();

}  // namespace zelvo::ui
