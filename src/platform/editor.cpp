/*
 * Prepares and runs an external editor on a temporary file. EditorCommand uses SplitWords to turn
 * a variable into the argument vector that RunEditor extends with the file's path. The directory
 * accepted by PrivateRuntimeDir is meant for CreateEditFile and RemoveStaleEditFiles, which share
 * only the file name pattern: the pid written into the name by one is read back by the other.
 * Failures come back as error texts, except in the stale file sweep, which passes over what it
 * can't open or remove.
 */
#include "platform/editor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "util/errno_text.h"
#include "util/fd.h"

namespace zelvo::platform {

namespace {

// Used both to build names and to recognise them; after a change, files left under the old pattern
// are no longer found.
constexpr std::string_view kEditPrefix = "zelvo-host-tui-edit-";
constexpr std::string_view kEditSuffix = ".md";
// Refused only when unquoted and not after a backslash. Other characters, such as *, are passed on
// as they are.
constexpr std::string_view kShellSyntax = "$`|;&<>()";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The pid in an edit file's name; nullopt for any other name.
std::optional<pid_t> editFilePid(std::string_view name) {
  if (name.substr(0, kEditPrefix.size()) != kEditPrefix || name.size() < kEditSuffix.size() ||
      name.substr(name.size() - kEditSuffix.size()) != kEditSuffix) {
    return std::nullopt;
  }
  name.remove_prefix(kEditPrefix.size());
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // The name is known to end in ".md", so the digits stop before its end and *end can be read.
  // from_chars accepts a minus sign, and kill gives 0 and negative pids a group meaning, hence the
  // check on pid. "zelvo-host-tui-edit-412-aB3xYz.md" gives 412.
  if (ec != std::errc() || end == name.data() || *end != '-' || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

Result<std::vector<std::string>> SplitWords(std::string_view line, std::string_view home) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that '' or "" still counts as a word.
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // "~bob" stays literal: only a tilde that is the whole word or stands before a slash is
    // replaced. The home directory is appended unsplit, so blanks in it do no harm.
    if (!inWord && c == '~' &&
        (i + 1 == line.size() || line[i + 1] == '/' || isBlank(line[i + 1]))) {
      word.append(home);
      inWord = true;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Error("unterminated ' quote");
      word.append(line.substr(i + 1, close - i - 1));
      // Leaves i on the closing quote, which the loop's own increment then skips.
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return Error("unterminated \" quote");
        const char d = line[i];
        if (d == '"') break;
        if (d == '\\' && i + 1 < line.size()) {
          const char next = line[i + 1];
          if (next == '\n') {
            ++i;
            continue;
          }
          if (next == '"' || next == '\\' || next == '$' || next == '`') {
            word.push_back(next);
            ++i;
            continue;
          }
        }
        // A backslash before any other character is itself kept: "\d" in double quotes gives both
        // characters.
        word.push_back(d);
      }
    } else if (c == '\\') {
      if (i + 1 == line.size()) return Error("a backslash at the end");
      if (line[i + 1] != '\n') word.push_back(line[i + 1]);
      ++i;
    } else if (kShellSyntax.find(c) != std::string_view::npos) {
      return Error(std::string("shell syntax (") + c + ") that is not run here: quote it");
    } else {
      word.push_back(c);
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

Result<std::vector<std::string>> EditorCommand(const char* visual, const char* editor,
                                               const char* home) {
  const std::string_view h = home != nullptr ? home : "";
  for (const auto& [name, value] : {std::pair{"$VISUAL", visual}, std::pair{"$EDITOR", editor}}) {
    if (value == nullptr) continue;
    auto words = SplitWords(value, h);
    // A malformed $VISUAL is reported at once, without falling back to $EDITOR; only an unset or
    // blank one is passed over.
    if (!words.ok()) return Wrap(name, words.error());
    if (!words->empty()) return words;
  }
  return Error("no editor: set $VISUAL or $EDITOR to the program to write in");
}

Result<std::string> PrivateRuntimeDir(const char* xdgRuntimeDir) {
  const std::string dir = xdgRuntimeDir != nullptr ? xdgRuntimeDir : "";
  if (dir.empty()) {
    return Error("$XDG_RUNTIME_DIR is not set: no private place for the text to go through");
  }
  if (dir.front() != '/') return Error("$XDG_RUNTIME_DIR is not an absolute path: " + dir);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test below.
  if (::lstat(dir.c_str(), &st) != 0) {
    return Error("$XDG_RUNTIME_DIR " + dir + ": " + ErrnoText(errno));
  }
  if (!S_ISDIR(st.st_mode)) return Error("$XDG_RUNTIME_DIR " + dir + " is not a directory");
  if (st.st_uid != ::geteuid()) {
    return Error("$XDG_RUNTIME_DIR " + dir + " belongs to another user");
  }
  // The mask includes the setuid, setgid and sticky bits, so 01700 is refused as well as 0755.
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Error("$XDG_RUNTIME_DIR " + dir + " has mode " + mode + ", not 0700");
  }
  return dir;
}

Result<std::string> CreateEditFile(const std::string& dir, std::string_view text) {
  // mkstemps replaces the X's in place, so afterwards path holds the real name. It needs the
  // suffix length to find them before ".md".
  std::string path = dir + "/" + std::string(kEditPrefix) + std::to_string(::getpid()) + "-XXXXXX" +
                     std::string(kEditSuffix);
  // mkstemps creates the file exclusively, with mode 0600.
  const int fd = ::mkstemps(path.data(), static_cast<int>(kEditSuffix.size()));
  if (fd < 0) return Error("create " + path + ": " + ErrnoText(errno));
  const bool wrote = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) == 0;
  // Saved before close and unlink, which may change errno.
  const int err = errno;
  ::close(fd);
  // A file that could not be written in full is removed, not left for an editor to open.
  if (!wrote) {
    ::unlink(path.c_str());
    return Error("write " + path + ": " + ErrnoText(err));
  }
  return path;
}

int RemoveStaleEditFiles(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const struct dirent* e = ::readdir(d)) {
    const std::optional<pid_t> pid = editFilePid(e->d_name);
    if (!pid || *pid == ::getpid()) continue;
    // A run that is still there keeps its file, its editor may be open.
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    // Works relative to the open directory, so it removes the entry just read even if the path has
    // come to name something else.
    if (::unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

// Returns the wait status without judging it: an editor that exits with an error is still a
// successful result here, and the caller has to look at the value.
Result<int> RunEditor(const std::vector<std::string>& argv, const std::string& path,
                      const SpawnIO& io) {
  if (argv.empty()) return Error("no editor");
  std::vector<std::string> args = argv;
  args.push_back(path);
  auto pid = Spawn(args.front(), args, io);
  if (!pid.ok()) return pid.error();
  return WaitChild(*pid, args.front());
}

}  // namespace zelvo::platform
