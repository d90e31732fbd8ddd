/*
 * Follows the way from an editor setting to an edited file: a line is split into words, $VISUAL or
 * $EDITOR is picked, the runtime directory is vetted, and a file made in a directory is handed to
 * the editor. Splitting and picking are tables of plain strings, with the home directory passed in
 * as /h so that the outcome does not depend on who runs them. The later tests work on real
 * directories, files and child processes. The tables compare error messages in full, so new
 * wording has to be changed here too.
 */
#include "platform/editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A word ends only at a blank outside quotes. In --opt='a b'"c d"e no such blank occurs, so the
// pieces --opt=, a b, c d and e become the single word --opt=a bc de. Inside double quotes \x
// keeps its backslash, since only an escaped quote or backslash loses it here.
TEST(SplitWords, AsAShellSplitsWithoutRunningOne) {
  const struct {
    const char* name;
    const char* line;
    Words want;
  } cases[] = {
      {"one word", "vim", {"vim"}},
      {"blanks between and around", "  code\t--wait \n", {"code", "--wait"}},
      {"nothing", " \t ", {}},
      {"single quotes keep everything",
       "vim -c 'set tw=72 \\ \"x\"'",
       {"vim", "-c", "set tw=72 \\ \"x\""}},
      {"double quotes keep escaped quotes and backslashes",
       R"(ed "a \"b\" \\ \x")",
       {"ed", R"(a "b" \ \x)"}},
      {"double-quoted shell characters are text", R"(ed "$HOME|x")", {"ed", "$HOME|x"}},
      {"a backslash keeps the next character", R"(my\ editor a\'b)", {"my editor", "a'b"}},
      {"backslash-newline joins", "vi\\\nm", {"vim"}},
      {"quotes join with what touches them", R"(--opt='a b'"c d"e)", {"--opt=a bc de"}},
      {"empty quotes are an empty word", "ed '' \"\"", {"ed", "", ""}},
      {"a leading tilde is home", "~/bin/ed ~ a~b '~/q'", {"/h/bin/ed", "/h", "a~b", "~/q"}},
      {"another user's tilde is text", "~ann/ed", {"~ann/ed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = SplitWords(c.line, "/h");
    // ASSERT leaves the whole test function, so there is no comparison without a value, and the
    // rows after a failed one do not run.
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
}

// Outside quotes these characters are errors, not text, so a user who expects a shell is told
// instead of getting odd arguments. The message names the first one met: (vim) is refused for its
// opening parenthesis.
TEST(SplitWords, RefusesWhatOnlyAShellWouldDo) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"vim 'open", "unterminated ' quote"},
      {"vim \"open", "unterminated \" quote"},
      {"vim \\", "a backslash at the end"},
      {"vim $FILE", "shell syntax ($) that is not run here: quote it"},
      {"vim `x`", "shell syntax (`) that is not run here: quote it"},
      {"vim | tee", "shell syntax (|) that is not run here: quote it"},
      {"vim; rm x", "shell syntax (;) that is not run here: quote it"},
      {"vim > out", "shell syntax (>) that is not run here: quote it"},
      {"(vim)", "shell syntax (() that is not run here: quote it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = SplitWords(c.line, "/h");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// A blank $VISUAL counts as unset and $EDITOR is used, but a malformed one is an error even when
// $EDITOR is good: vim 'x with vi as the fallback does not start vi.
TEST(EditorCommand, VisualThenEditorElseAnErrorNamingBoth) {
  const struct {
    const char* name;
    const char* visual;
    const char* editor;
    Words want;  // empty: the error
    // nullptr marks a row that must succeed; the other rows leave `want` unread.
    const char* error;
  } cases[] = {
      {"visual wins", "code --wait", "vi", {"code", "--wait"}, nullptr},
      {"blank visual", "  ", "vi", {"vi"}, nullptr},
      {"editor alone", nullptr, "nano -w", {"nano", "-w"}, nullptr},
      {"neither", nullptr, "", {}, "no editor: set $VISUAL or $EDITOR to the program to write in"},
      {"the variable is named", "vim 'x", "vi", {}, "$VISUAL: unterminated ' quote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = EditorCommand(c.visual, c.editor, "/h");
    if (c.error == nullptr) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
}

TEST(PrivateRuntimeDir, OnlyTheUsersOwnDirectoryWithMode0700) {
  testutil::TempDir tmp("zelvo-runtime");
  const std::string good = tmp.File("good");
  const std::string open = tmp.File("open");
  const std::string file = tmp.File("file");
  const std::string link = tmp.File("link");
  fs::create_directory(good);
  // create_directory applies the umask, so the exact mode is set separately.
  fs::permissions(good, fs::perms(0700));
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  std::ofstream(file) << "x";
  // The link leads to the directory that is accepted, so its refusal shows that the link itself is
  // examined and not what it points to.
  fs::create_directory_symlink(good, link);

  const struct {
    const char* name;
    std::optional<std::string> dir;
    std::string want;  // the error; empty: accepted
  } cases[] = {
      {"accepted", good, ""},
      {"unset", std::nullopt,
       "$XDG_RUNTIME_DIR is not set: no private place for the text to go through"},
      {"relative", "run/user", "$XDG_RUNTIME_DIR is not an absolute path: run/user"},
      {"missing", tmp.File("none"),
       "$XDG_RUNTIME_DIR " + tmp.File("none") + ": no such file or directory"},
      {"a file", file, "$XDG_RUNTIME_DIR " + file + " is not a directory"},
      {"a symbolic link", link, "$XDG_RUNTIME_DIR " + link + " is not a directory"},
      {"readable by others", open, "$XDG_RUNTIME_DIR " + open + " has mode 0755, not 0700"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional becomes the null pointer that getenv gives for an unset variable.
    auto got = PrivateRuntimeDir(c.dir ? c.dir->c_str() : nullptr);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, good);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }

  // This comes after the table, so an ordinary user still runs all rows above before the skip.
  if (::geteuid() != 0) GTEST_SKIP() << "another user's directory needs root to make";
  const std::string theirs = tmp.File("theirs");
  fs::create_directory(theirs);
  fs::permissions(theirs, fs::perms(0700));
  // The mode is already 0700, which leaves the owner as the one thing to object to.
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  auto got = PrivateRuntimeDir(theirs.c_str());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Message(), "$XDG_RUNTIME_DIR " + theirs + " belongs to another user");
}

TEST(EditFile, NewPrivateFileAndOnlyLeftoversOfEndedRunsRemoved) {
  testutil::TempDir tmp("zelvo-runtime");
  auto path = CreateEditFile(tmp.str(), "hello\n");
  ASSERT_TRUE(path.ok()) << path.error().Message();
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a stray one would show.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(*ReadFile(*path), "hello\n");

  // A pid that has certainly ended: a child already reaped.
  const pid_t gone = ::fork();
  // _exit keeps the child from running the test program's exit handlers or flushing its buffers a
  // second time.
  if (gone == 0) ::_exit(0);
  // This check has to come before the wait: with -1 from a failed fork, waitpid would wait for
  // just any child.
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // The pid in the name tells whose file it is. This name and the next differ only there, so the
  // one removal must rest on whether that process still runs.
  const std::string stale = tmp.File("zelvo-host-tui-edit-" + std::to_string(gone) + "-abcdef.md");
  const std::string live = tmp.File("zelvo-host-tui-edit-1-abcdef.md");  // init never ends
  const std::string other = tmp.File("notes.md");
  for (const std::string& p : {stale, live, other}) std::ofstream(p) << "x";

  // The result is the number of files removed: one of the four present.
  EXPECT_EQ(RemoveStaleEditFiles(tmp.str()), 1);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(*path)) << "this run's own file stays";
}

TEST(RunEditor, RunsTheWordsThenThePathAndReportsTheStatus) {
  testutil::TempDir tmp("zelvo-runtime");
  auto path = CreateEditFile(tmp.str(), "first\n");
  ASSERT_TRUE(path.ok());
  // With sh -c the word after the script is $0, so "second line" becomes $1 and the path added at
  // the end becomes $2. It arrives as one argument only if no shell splits the words again.
  auto status =
      RunEditor({"/bin/sh", "-c", "echo \"$1\" >> \"$2\"", "sh", "second line"}, *path, SpawnIO{});
  ASSERT_TRUE(status.ok()) << status.error().Message();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(*ReadFile(*path), "first\nsecond line\n");

  // An editor that ran and failed is still a successful call; the caller has to look at the wait
  // status, here exit code 3. An error is kept for an editor that could not be started.
  auto failed = RunEditor({"/bin/sh", "-c", "exit 3", "sh"}, *path, SpawnIO{});
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(WEXITSTATUS(*failed), 3);

  auto missing = RunEditor({"no-such-editor-here"}, *path, SpawnIO{});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Message().find("start no-such-editor-here"), std::string::npos)
      << missing.error().Message();
}

}  // namespace
}  // namespace zelvo::platform
