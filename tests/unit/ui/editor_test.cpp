// "ctrl+o" in compose: the body goes to the user's editor through a private
// file and comes back only from an editor that ended well.
#include "ui/editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/compose.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;
using testing::RunCmd;

struct Case {
  const char* name;
  std::optional<std::string> editor;  // $EDITOR; $VISUAL is unset
  mode_t runtimeMode;                 // of the directory $XDG_RUNTIME_DIR names
  std::string body;                   // the body after the editor
  std::string status;
  std::string err;
};

TEST(ComposeEditorTest, TheEditorsTextReplacesTheBodyOnlyWhenItEndsWell) {
  testing::TempConfigHome home;
  testutil::TempDir tmp("zelvo-editor");
  const std::string runtime = tmp.File("run");
  // The editors: words as a user would set them, the file's path added last.
  const std::string append = R"(/bin/sh -c 'printf "and more\n" >> "$1"' sh)";
  const std::string checksMode = R"sh(/bin/sh -c '[ "$(stat -c %a "$1")" = 600 ] || exit 9' sh)sh";
  const std::string escapes = R"(/bin/sh -c 'printf "\033[2Jclear\n" > "$1"' sh)";
  const std::string fails = "/bin/sh -c 'exit 3' sh";
  const Case cases[] = {
      {"an editor that appends", append, 0700, "first line\nand more\n", "text from your editor",
       ""},
      {"the file is the user's alone", checksMode, 0700, "first line\n", "text from your editor",
       ""},
      {"cleaned as pasted text", escapes, 0700, "[2Jclear\n", "text from your editor", ""},
      {"an editor that fails", fails, 0700, "first line\n",
       "the editor ended with exit status 3: the text is unchanged", ""},
      {"no editor named", std::nullopt, 0700, "first line\n", "",
       "editor: no editor: set $VISUAL or $EDITOR to the program to write in"},
      {"a runtime directory others can read", append, 0755, "first line\n", "",
       "editor: $XDG_RUNTIME_DIR " + runtime + " has mode 0755, not 0700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(runtime);
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms(c.runtimeMode));
    testutil::ScopedEnv visual("VISUAL", std::nullopt);
    testutil::ScopedEnv editor("EDITOR", c.editor);
    testutil::ScopedEnv dir("XDG_RUNTIME_DIR", runtime);

    auto session = std::make_shared<Session>(testing::FileSourceConfig(), std::nullopt);
    composeModel m = newComposeModel(session, std::string(64, 'a'));
    m.SetSize(80, 24);
    m.body.SetValue("first line\n");
    const tui::Cmd edit = m.Update(tui::KeyMsg{"ctrl+o"});
    EXPECT_EQ(m.status, "writing in your editor\u2026");
    EXPECT_FALSE(m.Update(tui::KeyMsg{"ctrl+o"})) << "one editor at a time";
    m.Update(RunCmd(edit));

    EXPECT_EQ(m.body.Value(), c.body);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.err, c.err);
    EXPECT_FALSE(m.editing);
    EXPECT_TRUE(fs::is_empty(runtime)) << "the file is removed after";
  }
}

TEST(ComposeEditorTest, LeftoversOfACrashedRunGoAtTheNextStart) {
  testutil::TempDir runtime("zelvo-editor");
  fs::permissions(runtime.path(), fs::perms(0700));
  testutil::ScopedEnv dir("XDG_RUNTIME_DIR", runtime.str());
  // Pid 0x7ffffffe is beyond any pid this system hands out.
  const std::string leftover = runtime.File("zelvo-host-tui-edit-2147483646-abcdef.md");
  { std::ofstream(leftover) << "a body"; }
  RunCmd(removeStaleEditFilesCmd());
  EXPECT_FALSE(fs::exists(leftover));
}

}  // namespace
}  // namespace zelvo::ui
