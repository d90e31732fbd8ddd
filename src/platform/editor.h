// The user's own editor: which program it is, the private directory the text
// goes through, and running it on the terminal.
//
//   auto argv = EditorCommand(getenv("VISUAL"), getenv("EDITOR"), getenv("HOME"));
//   auto dir = PrivateRuntimeDir(getenv("XDG_RUNTIME_DIR"));
//   auto file = CreateEditFile(*dir, body);          // new, 0600
//   auto status = RunEditor(*argv, *file, io);       // waits for the editor
//   auto text = ReadFile(*file); RemoveFile(*file);
//
// No shell is run: the variable is split into words as a shell would split
// it (quotes, backslashes, a leading "~/"), and shell syntax that would do
// more than that is refused rather than passed on as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/spawn.h"
#include "util/result.h"

namespace zelvo::platform {

// Words of a command line as a POSIX shell splits them, without expansions:
// blanks separate words; '…' keeps everything literally; "…" keeps
// everything but \" \\ \$ \` (and drops backslash–newline); a backslash
// outside quotes keeps the next character; "" is an empty word. An unquoted
// "~" or "~/" at the start of a word is `home`. Fails on an unterminated
// quote, a trailing backslash and unquoted $ ` | ; & < > ( ) (shell syntax
// that is not run here), naming what it found.
//   SplitWords("vim -c 'set tw=72'", "/h") == {"vim", "-c", "set tw=72"}
Result<std::vector<std::string>> SplitWords(std::string_view line, std::string_view home);

// The editor's argument vector: $VISUAL when set and not blank, else
// $EDITOR; an error naming both when neither is. An error in the words
// names the variable they came from.
Result<std::vector<std::string>> EditorCommand(const char* visual, const char* editor,
                                               const char* home);

// $XDG_RUNTIME_DIR, when it is an absolute path to a directory (not a
// symbolic link) owned by this user with mode 0700. Otherwise an error that
// says which rule failed: the text is never written to a disk directory instead.
Result<std::string> PrivateRuntimeDir(const char* xdgRuntimeDir);

// A new file (mode 0600, created exclusively) in `dir` holding `text`, named
// "zelvo-host-tui-edit-<pid>-XXXXXX.md" so a later run can tell whose it is.
Result<std::string> CreateEditFile(const std::string& dir, std::string_view text);

// Removes the edit files in `dir` whose run has ended (its pid is gone): the
// leftovers of a run that crashed while an editor was open. Returns how many.
int RemoveStaleEditFiles(const std::string& dir);

// Runs the editor on `path` (`argv` followed by the path) with `io` as its
// standard descriptors and waits for it; returns its wait status.
Result<int> RunEditor(const std::vector<std::string>& argv, const std::string& path,
                      const SpawnIO& io);

}  // namespace zelvo::platform
