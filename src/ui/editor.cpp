/*
 * Passes the compose body through a file to the user's editor and sends back what the file holds
 * afterwards. The steps depend on their order: the command and directory are settled first, the
 * file is written, the terminal is released while the editor runs, and the file is read before it
 * is removed. The plain strings are wiped once they have been handed on.
 */
#include "ui/editor.h"

#include <fcntl.h>
#include <string.h>  // explicit_bzero

#include <cstdlib>
#include <utility>

#include "platform/editor.h"
#include "platform/file_write.h"
#include "platform/spawn.h"
#include "tui/program.h"
#include "util/fd.h"

namespace zelvo::ui {

namespace {

// The bytes are overwritten before clear, which alone would leave them in the buffer.
void wipe(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

tui::Cmd editInEditorCmd(std::string body, uint64_t gen) {
  return [body = std::move(body), gen]() mutable -> tui::Msg {
    editorDoneMsg out{gen};
    auto argv =
        platform::EditorCommand(std::getenv("VISUAL"), std::getenv("EDITOR"), std::getenv("HOME"));
    auto dir = argv.ok() ? platform::PrivateRuntimeDir(std::getenv("XDG_RUNTIME_DIR"))
                         : Result<std::string>(argv.error());
    if (!dir.ok()) {
      wipe(body);
      out.err = dir.error();
      return out;
    }
    auto path = platform::CreateEditFile(*dir, body);
    wipe(body);
    if (!path.ok()) {
      out.err = path.error();
      return out;
    }
    // The editor talks to the terminal itself; without one (tests, a pipe)
    // it gets the program's own descriptors.
    const Fd tty(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    const platform::SpawnIO io =
        tty ? platform::SpawnIO{tty.get(), tty.get(), tty.get()} : platform::SpawnIO{0, 1, 2};
    Result<int> status = Error("no editor");
    {
      // Its scope ends right after RunEditor, so the program has the terminal back before the
      // result is handled.
      const tui::ScopedTerminalRelease released;
      status = platform::RunEditor(*argv, *path, io);
    }
    auto text = platform::ReadFile(*path);
    (void)platform::RemoveFile(*path);
    // Starts nonzero, so the text is taken after ExitText reports 0.
    int code = -1;
    if (!status.ok()) {
      out.err = status.error();
    } else if (std::string how = platform::ExitText(*status, &code); code != 0) {
      // Ended otherwise than with exit status 0: the text is not taken.
      out.why = std::move(how);
    } else if (!text.ok()) {
      out.err = text.error();
    } else {
      out.text = std::make_shared<const SecureBytes>(*text);
    }
    if (text.ok()) wipe(*text);
    return out;
  };
}

tui::Cmd removeStaleEditFilesCmd() {
  return []() -> tui::Msg {
    if (auto dir = platform::PrivateRuntimeDir(std::getenv("XDG_RUNTIME_DIR")); dir.ok()) {
      platform::RemoveStaleEditFiles(*dir);
    }
    return {};
  };
}

}  // namespace zelvo::ui
