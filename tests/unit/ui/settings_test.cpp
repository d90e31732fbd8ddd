/*
 * Drives the settings screen the way the program's event loop would: it hands messages to Update,
 * runs the command that comes back, and looks at the model, the saved configuration, the session
 * or the rendered text. Saving and logging out happen inside the returned command, so a test has
 * to run it, and a save's result has to go through Update again before the screen shows success or
 * failure. The fixture's open() gives most tests a model that already has its configuration and
 * key list. Mouse tests first scan a rendered view, because a zone has coordinates only after
 * that.
 */
#include "ui/settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/scoped_env.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;

// Styling puts escape sequences between the parts of a line, so a phrase is searched for in the
// stripped text. Tests about the styling itself use View() directly.
std::string plain(const std::string& s) { return tui::StripAnsi(s); }

// Without uids the key has no name, which is enough for tests that look only at the fingerprint.
crypto::SecretKeyInfo key(const std::string& fpr, std::vector<std::string> uids = {}) {
  crypto::SecretKeyInfo k;
  k.Fingerprint = fpr;
  k.UserIDs = std::move(uids);
  return k;
}

// The two fingerprints share their first 36 characters and differ in the last four, so a
// comparison of the beginnings could not tell them apart. Their short forms are 0123AAAA and
// 0123BBBB, the texts expected in status lines and key rows.
const std::string kFprA = "0123456789ABCDEF0123456789ABCDEF0123AAAA";
const std::string kFprB = "0123456789ABCDEF0123456789ABCDEF0123BBBB";

// Sends one key message per byte, so the text must be ASCII; a multi-byte character would arrive
// in pieces. The returned commands are dropped.
void typeText(settingsModel& m, std::string_view text) {
  for (const char c : text) m.Update(tui::KeyMsg{std::string(1, c)});
}

// Runs the command and gives ScreenNone when the result is not a navigation, so a wrong message
// shows up as a failed comparison instead of a null dereference.
Screen navigatedTo(const tui::Cmd& cmd) {
  const tui::Msg msg = RunCmd(cmd);
  const auto* nav = As<navigateMsg>(msg);
  return nav ? nav->screen : ScreenNone;
}

// Holds what outlives a single model: the configuration home on disk and the session the screen
// works on. The session is shared with the model, so a test can see what a save or a logout did to
// it.
class SettingsTest : public ::testing::Test {
 protected:
  // A screen after its start command reported these keys (or that gpg is missing).
  settingsModel open(std::vector<crypto::SecretKeyInfo> keys, bool gpg_found = true,
                     config::Config cfg = FileSourceConfig()) {
    // Each call replaces the session, so in a loop over cases session_ belongs to the model opened
    // last.
    session_ = std::make_shared<Session>(cfg, testing::TokensWith("a", "r"));
    settingsModel m = newSettingsModel(session_);
    m.SetSize(80, 24);
    // The start message is built by hand, so the key list and the gpg state are the test's own and
    // do not depend on the machine's keyring.
    m.Update(settingsStartMsg{cfg, gpg_found, "/home/me/.config/zelvo-host-tui",
                              gpgKeysMsg{std::move(keys)}});
    return m;
  }

  // Declared before session_, so it is set up first and removed last.
  TempConfigHome home_;
  std::shared_ptr<Session> session_;
};

TEST(FingerprintMatchTest, WholeOrLastEightCharacters) {
  struct Case {
    const char* name;
    std::string listed, configured;
    bool want;
  };
  // A configured value needs at least eight matching characters at the end, unless both strings
  // are identical: "123AAAA" is a true ending of kFprA but has seven characters and fails, while
  // "ABC" against "ABC" passes. Case counts, and an empty setting matches nothing.
  const Case cases[] = {
      {"equal", kFprA, kFprA, true},
      {"short form", kFprA, "0123AAAA", true},
      {"long key ID", kFprA, "89ABCDEF0123AAAA", true},
      {"another key", kFprA, "0123BBBB", false},
      {"lower case differs", kFprA, "0123aaaa", false},
      {"nothing configured", kFprA, "", false},
      {"seven characters", kFprA, "123AAAA", false},
      {"equal and short", "ABC", "ABC", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fingerprintMatches(c.listed, c.configured), c.want);
  }
}

// gpgIdx is a position in the listed keys, with -1 for no selection. A single key is selected even
// when the configuration names another, as with 0123CCCC; with two keys and no configured one the
// screen does not pick for the user.
TEST_F(SettingsTest, ListedKeysSelectTheConfiguredOne) {
  struct Case {
    const char* name;
    std::string configured;
    std::vector<crypto::SecretKeyInfo> keys;
    int want;
  };
  const Case cases[] = {
      {"by its last 8 characters", "0123BBBB", {key(kFprA), key(kFprB)}, 1},
      {"the only key", "", {key(kFprA)}, 0},
      {"the only key, another configured", "0123CCCC", {key(kFprA)}, 0},
      {"two keys, none configured", "", {key(kFprA), key(kFprB)}, -1},
      {"none listed", "0123AAAA", {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = FileSourceConfig();
    // Set before open(), which copies the configuration into both the session and the start
    // message.
    cfg.GPGFingerprint = c.configured;
    settingsModel m = open(c.keys, true, cfg);
    EXPECT_EQ(m.gpgIdx, c.want);
  }
}

TEST_F(SettingsTest, StartsWithTheSettingsInForce) {
  config::Config cfg = FileSourceConfig("http://127.0.0.1:8080/");
  cfg.SecretKeyFile = "/home/me/key1.asc";
  // An empty source is shown as "auto", so the screen never starts without a source.
  cfg.KeySource = "";
  settingsModel m = open({}, true, cfg);
  EXPECT_EQ(m.inputs[0].Value(), "http://127.0.0.1:8080/");
  EXPECT_EQ(m.inputs[1].Value(), "/home/me/key1.asc");
  EXPECT_EQ(m.source, "auto");
  EXPECT_EQ(m.mode, 0);
  EXPECT_TRUE(m.inputs[0].Focused());
  EXPECT_EQ(m.configDir, "/home/me/.config/zelvo-host-tui");
}

// In a field every printable key is text; elsewhere the shortcuts act.
TEST_F(SettingsTest, FieldsTakeEveryPrintableKey) {
  settingsModel m = open({});
  // The field starts with the configured URL, and typed text would be added to it.
  m.inputs[0].SetValue("");
  typeText(m, "http://127.0.0.1:8080");
  m.Update(tui::KeyMsg{"tab"});
  m.inputs[1].SetValue("");
  // The text contains q, g, n, 1, 3 and a space on purpose: outside the fields the letters and
  // digits quit, generate a key or change the source.
  typeText(m, "/home/me/key1.asc qgn3");
  EXPECT_EQ(m.inputs[0].Value(), "http://127.0.0.1:8080");
  EXPECT_EQ(m.inputs[1].Value(), "/home/me/key1.asc qgn3");
  EXPECT_EQ(m.source, "file") << "FileSourceConfig's, untouched by the typed 1 and 3";
  EXPECT_FALSE(m.generating);
  EXPECT_EQ(m.status, "");
  // What the GnuPG panel offers there instead of "n".
  EXPECT_NE(plain(m.View()).find("[ generate new key ]  ^n generate"), std::string::npos)
      << plain(m.View());
  // A control key is not text, so it still works inside a field. The command is checked for
  // existence but not run, since running it would make a key.
  EXPECT_TRUE(m.Update(tui::KeyMsg{"ctrl+n"}));
  EXPECT_TRUE(m.generating);
}

TEST_F(SettingsTest, KeyTableOutsideTheFields) {
  enum Want { kNone, kQuit, kInbox, kGenerate };
  struct Case {
    const char* name;
    const char* key;
    std::string source;
    std::string status;
    Want want = kNone;
  };
  // The source column is the value after the key press. Rows that do not concern the source expect
  // "file", which the configuration started with.
  const Case cases[] = {
      {"1", "1", "auto", "key source: auto (prefer GnuPG)"},
      {"2", "2", "gpg", "key source: GnuPG keyring"},
      {"3", "3", "file", "key source: key file"},
      {"q quits", "q", "file", "", kQuit},
      {"ctrl+c quits", "ctrl+c", "file", "", kQuit},
      {"esc goes back", "esc", "file", "", kInbox},
      {"n generates", "n", "file", "generating OpenPGP key\u2026", kGenerate},
      {"g generates", "g", "file", "generating OpenPGP key\u2026", kGenerate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m = open({});
    // One step back from the URL field wraps round to the buttons, where no field swallows the
    // key.
    m.cycleFocus(-1);  // the buttons
    ASSERT_EQ(m.mode, 2);
    const tui::Cmd cmd = m.Update(tui::KeyMsg{c.key});
    EXPECT_EQ(m.source, c.source);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.generating, c.want == kGenerate);
    if (c.want == kQuit) {
      EXPECT_NE(As<tui::QuitMsg>(RunCmd(cmd)), nullptr);
    } else if (c.want == kInbox) {
      EXPECT_EQ(navigatedTo(cmd), ScreenInbox);
    } else if (c.want == kGenerate) {
      EXPECT_TRUE(cmd);  // not run: it makes an RSA-4096 key
    }
  }
}

TEST_F(SettingsTest, GenerateNeedsGnuPGAndAnEmptyKeyring) {
  for (bool found : {true, false}) {
    SCOPED_TRACE(found ? "keys listed" : "gpg missing");
    // The second model has no keys either, so a missing gpg is the one thing that can stop the
    // generation there.
    settingsModel m = found ? open({key(kFprA)}) : open({}, false);
    m.cycleFocus(-1);
    m.Update(tui::KeyMsg{"n"});
    EXPECT_FALSE(m.generating);
  }
  // While generating, every key is ignored but the buttons answer clicks.
  settingsModel m = open({});
  m.cycleFocus(-1);
  m.Update(tui::KeyMsg{"n"});
  ASSERT_TRUE(m.generating);
  // No command may come back, and "1" must not change the source, which is why it is compared with
  // "file" after the loop.
  for (const char* k : {"q", "esc", "tab", "ctrl+s", "1"}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(m.Update(tui::KeyMsg{k}));
  }
  EXPECT_EQ(m.source, "file");
  EXPECT_NE(plain(m.View()).find("Generating RSA-4096 key with placeholder identity"),
            std::string::npos);
  // Scan records where the zones lie in this view; Get would have no position for the button
  // without it.
  tui::zone::Scan(m.View());
  const auto back = tui::zone::Get("set-back");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(navigatedTo(m.Update(tui::MouseMsg{back->x0, back->y0, tui::MouseButton::Left,
                                               tui::MouseAction::Release})),
            ScreenInbox);
  // A failure ends it and shows in the banner and the GnuPG panel.
  m.Update(errMsg{Error("gpg generate-key failed: no entropy"), m.origin.tag});
  // The error carries the tag of m.origin, which ties it to the key work. That is why it reaches
  // gpgErr as well as err; an error with the logout tag sets err alone.
  EXPECT_FALSE(m.generating);
  EXPECT_EQ(m.err, "gpg generate-key failed: no entropy");
  EXPECT_EQ(m.gpgErr, m.err);
}

// The order is URL field, key file field, key list, buttons, and round again, in both directions.
// Mode 0 is the fields, 1 the list and 2 the buttons; an empty list is skipped, so "key file
// forward" goes from mode 0 to 1 with keys but straight to 2 without.
TEST_F(SettingsTest, CycleFocus) {
  struct Case {
    const char* name;
    bool keys;
    int mode, focus, direction;
    // want_focus is compared only where want_mode is 0; in the other rows its value has no effect.
    int want_mode, want_focus;
  };
  const Case cases[] = {
      {"url forward", true, 0, 0, 1, 0, 1},
      {"key file forward to the list", true, 0, 1, 1, 1, 1},
      {"key file forward, no keys", false, 0, 1, 1, 2, 1},
      {"list forward", true, 1, 1, 1, 2, 1},
      {"buttons forward", true, 2, 1, 1, 0, 0},
      {"url backward", true, 0, 0, -1, 2, 0},
      {"key file backward", true, 0, 1, -1, 0, 0},
      {"list backward", true, 1, 1, -1, 0, 1},
      {"buttons backward to the list", true, 2, 1, -1, 1, 1},
      {"buttons backward, no keys", false, 2, 1, -1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m =
        open(c.keys ? std::vector{key(kFprA), key(kFprB)} : std::vector<crypto::SecretKeyInfo>{});
    // Mode and focus are set directly, so a row tests a single step and does not rely on the steps
    // before it.
    m.mode = c.mode;
    m.focus = c.focus;
    // Moves the button cursor away from the start, so that finding it at 0 later proves that
    // entering the buttons resets it.
    m.cursor.Jump(2, 3, 3);
    m.cycleFocus(c.direction);
    EXPECT_EQ(m.mode, c.want_mode);
    if (c.want_mode == 0) {
      EXPECT_EQ(m.focus, c.want_focus);
      EXPECT_TRUE(m.inputs[static_cast<size_t>(c.want_focus)].Focused());
      // With two fields, 1 - want_focus is the other one: 1 gives 0 and 0 gives 1. Exactly one may
      // have the keyboard.
      EXPECT_FALSE(m.inputs[static_cast<size_t>(1 - c.want_focus)].Focused());
    } else {
      EXPECT_FALSE(m.inputs[0].Focused() || m.inputs[1].Focused());
    }
    if (c.want_mode == 2) {
      EXPECT_EQ(m.cursor.Index, 0) << "at save";
    }
  }
  // Entering the list forward selects its first key.
  settingsModel m = open({key(kFprA), key(kFprB)});
  ASSERT_EQ(m.gpgIdx, -1);
  // This goes from the URL to the key file; the tab after it enters the list, which turns the
  // selection from -1 to 0.
  m.Update(tui::KeyMsg{"enter"});  // in a field, enter moves on like tab
  m.Update(tui::KeyMsg{"tab"});
  EXPECT_EQ(m.mode, 1);
  EXPECT_EQ(m.gpgIdx, 0);
  // "j" moves from 0 to 1, and "down" finds no further key, so the selection stops at the end and
  // does not wrap.
  m.Update(tui::KeyMsg{"j"});
  m.Update(tui::KeyMsg{"down"});
  EXPECT_EQ(m.gpgIdx, 1) << "stays on the last key";
  m.Update(tui::KeyMsg{"enter"});
  EXPECT_EQ(m.status, "selected 0123BBBB");
  // The same at the top: "k" goes from 1 to 0 and "up" stays there.
  m.Update(tui::KeyMsg{"k"});
  m.Update(tui::KeyMsg{"up"});
  EXPECT_EQ(m.gpgIdx, 0);
}

// The area with the keyboard is marked on screen, not only in the help line.
TEST_F(SettingsTest, TheFocusedAreaIsMarked) {
  settingsModel m = open({key(kFprA)});
  // Tall enough that no block is dropped for lack of rows, which would change the number of
  // markers.
  m.SetSize(100, 60);
  struct Case {
    int mode, focus;
    const char* marked;
  };
  for (const Case& c :
       {Case{0, 0, "\u25b8 base URL"}, Case{0, 1, "\u25b8 key file (only needed for source=file)"},
        Case{1, 0, "\u25b8 GnuPG secret keys"}, Case{2, 0, "\u25b8 save"}}) {
    SCOPED_TRACE(c.marked);
    m.mode = c.mode;
    m.focus = c.focus;
    m.cursor.Jump(0, 3, 3);
    const std::string view = plain(m.View());
    EXPECT_NE(view.find(c.marked), std::string::npos) << view;
    size_t marks = 0;
    // The search resumes one byte after the last hit, so each marker is counted once and the loop
    // ends when none is left.
    for (size_t at = view.find("\u25b8 "); at != std::string::npos;
         at = view.find("\u25b8 ", at + 1)) {
      ++marks;
    }
    // The selected GnuPG key has its own marker in the list.
    EXPECT_EQ(marks, 2u) << "one area, and the selected key\n" << view;
  }
}

// The notes name the GnuPG home gpg uses here, not always the default.
TEST_F(SettingsTest, TheNotesNameTheGnuPGHomeInUse) {
  for (const std::string& home : {std::string(), std::string("/srv/keys/gnupg")}) {
    SCOPED_TRACE(home);
    settingsModel m = newSettingsModel(session_);
    m.SetSize(120, 60);
    // Built here and not through open(), because gnupgHome has to be filled in before the model
    // receives the message.
    settingsStartMsg start{FileSourceConfig(), true, "/cfg", gpgKeysMsg{}};
    start.gnupgHome = home;
    m.Update(start);
    const std::string view = plain(m.View());
    // The closing semicolon is part of the search, so a longer path that merely begins with the
    // right one does not pass. An empty home stands for the default directory.
    const std::string want = home.empty() ? "keys stay in ~/.gnupg;" : "keys stay in " + home + ";";
    EXPECT_NE(view.find(want), std::string::npos) << view;
  }
}

TEST_F(SettingsTest, SaveWritesWhatWasEdited) {
  struct Case {
    const char* name;
    std::vector<crypto::SecretKeyInfo> keys;
    const char* source_key;
    std::string status, fingerprint, source;
  };
  const Case cases[] = {
      {"no key listed", {}, "1", "saved \u00b7 source=auto", "", "auto"},
      {"the only key",
       {key(kFprA)},
       "2",
       "saved \u00b7 source=gpg \u00b7 gpg=0123AAAA",
       kFprA,
       "gpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m = open(c.keys);
    m.inputs[0].SetValue("");
    typeText(m, "http://127.0.0.1:8080");
    m.Update(tui::KeyMsg{"tab"});
    m.inputs[1].SetValue("/home/me/key1.asc");
    // Leaves the key file field, so the digit that follows is a shortcut and not text. With no key
    // this lands on the buttons, with one key on the list; the digit works in both.
    m.Update(tui::KeyMsg{"tab"});
    m.Update(tui::KeyMsg{c.source_key});
    // Planted so that the empty err below proves that a successful save clears an old failure.
    m.err = "an earlier failure";
    // Running the command does the writing; the status changes only when its message goes back
    // through Update.
    const tui::Msg saved = RunCmd(m.Update(tui::KeyMsg{"ctrl+s"}));
    ASSERT_NE(As<configSavedMsg>(saved), nullptr);
    m.Update(saved);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.err, "");
    // Read back from disk, so the check covers what was written and not what the model believes.
    // The file holds the full fingerprint, though the status shows its last eight characters.
    const config::LoadResult file = config::Load();
    EXPECT_EQ(file.config.BaseURL, "http://127.0.0.1:8080");
    EXPECT_EQ(file.config.SecretKeyFile, "/home/me/key1.asc");
    EXPECT_EQ(file.config.KeySource, c.source);
    EXPECT_EQ(file.config.GPGFingerprint, c.fingerprint);
    // The running session must take over the same configuration as the file, without a restart.
    EXPECT_EQ(session_->Cfg(), file.config);
  }
}

// "t" steps through the themes where no field has the keyboard; in a field
// it is a letter like any other.
TEST_F(SettingsTest, ThemeKey) {
  struct Case {
    const char* name;
    std::string stored;
    int mode;
    std::vector<std::string> after;  // the theme after each "t"
  };
  // The cycle is ink, paper, auto, ink. A name outside it, such as "dusk", is shown as it is until
  // the first press, which leads to ink.
  const Case cases[] = {
      {"buttons: ink, paper, auto, ink", "ink", 2, {"paper", "auto", "ink"}},
      {"key list", "auto", 1, {"ink", "paper"}},
      {"an unknown name starts over at ink", "dusk", 2, {"ink", "paper"}},
      {"a field takes the letter", "ink", 0, {"ink", "ink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = FileSourceConfig();
    cfg.Theme = c.stored;
    settingsModel m = open({key(kFprA)}, true, cfg);
    EXPECT_EQ(m.theme, c.stored);
    if (c.mode == 1) {
      // Two steps from the URL field: first the key file field, then the list, which is not
      // skipped because a key is listed.
      m.cycleFocus(1);
      m.cycleFocus(1);
    } else if (c.mode == 2) {
      m.cycleFocus(-1);
    } else {
      // Emptied so that the two key presses leave exactly "tt".
      m.inputs[0].SetValue("");
    }
    ASSERT_EQ(m.mode, c.mode);
    for (const std::string& want : c.after) {
      m.Update(tui::KeyMsg{"t"});
      EXPECT_EQ(m.theme, want);
      EXPECT_EQ(m.status, c.mode == 0 ? "" : "theme: " + want + " (from the next start)");
    }
    if (c.mode == 0) {
      EXPECT_EQ(m.inputs[0].Value(), "tt");
    }
  }
}

// The theme is saved with the rest; one the screen did not touch is written
// back as it was read, so a name from a newer version survives.
TEST_F(SettingsTest, SaveWritesTheTheme) {
  struct Case {
    const char* name;
    std::string stored;
    int presses;
    std::string saved, status;
  };
  // The status mentions the theme only when the saved value differs from the stored one. Three
  // presses from "auto" give ink, paper, auto, so that row ends without a mention although the key
  // was used.
  const Case cases[] = {
      {"changed", "ink", 1, "paper",
       "saved \u00b7 source=file \u00b7 theme=paper from the next start"},
      {"untouched unknown", "dusk", 0, "dusk", "saved \u00b7 source=file"},
      {"round to where it was", "auto", 3, "auto", "saved \u00b7 source=file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = FileSourceConfig();
    cfg.Theme = c.stored;
    settingsModel m = open({}, true, cfg);
    m.cycleFocus(-1);
    for (int i = 0; i < c.presses; ++i) m.Update(tui::KeyMsg{"t"});
    // The inner Update returns the save command, RunCmd carries it out, and the outer Update
    // receives the result that sets the status.
    m.Update(RunCmd(m.Update(tui::KeyMsg{"ctrl+s"})));
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(config::Load().config.Theme, c.saved);
    EXPECT_EQ(session_->Cfg().Theme, c.saved);
  }
}

TEST_F(SettingsTest, ThemeLine) {
  struct Case {
    const char* name;
    std::string theme;
    int width;
    std::string want;
  };
  // In the last row the escape and bell bytes are dropped, and what remains is cut to eleven
  // characters and an ellipsis: "]0;x" and seven of the forty z. At width 40 just the note is
  // searched for, since it moves to a line of its own.
  const Case cases[] = {
      {"known", "paper", 80, "theme  [ink] [paper] [auto]"},
      {"unknown, with a note", "dusk", 80, "theme  [ink] [paper] [auto]  \"dusk\" is unknown: ink"},
      {"unknown and narrow: the note below", "dusk", 40, "\"dusk\" is unknown: ink"},
      {"a hostile name is cleaned and cut", "\x1b]0;x\x07" + std::string(40, 'z'), 80,
       "\"]0;xzzzzzzz\u2026\" is unknown: ink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m = open({});
    m.theme = c.theme;
    m.SetSize(c.width, 60);
    const std::string view = plain(m.View());
    EXPECT_NE(view.find(c.want), std::string::npos) << view;
    // Inside the panel, however narrow.
    std::istringstream lines(view);
    // The border character takes three bytes in UTF-8, so rfind + 3 is the position just after the
    // last border. It must equal the end of the visible text; a note that sticks out past the
    // panel would end later.
    for (std::string line; std::getline(lines, line);) {
      if (line.find("theme") != std::string::npos || line.find("unknown") != std::string::npos) {
        EXPECT_EQ(line.find_last_not_of(' ') + 1, line.rfind("\u2502") + 3) << line;
      }
    }
  }
  // The tag in force stands out.
  settingsModel m = open({});
  // Compared with the raw view, because the tags read the same whichever theme is in force and
  // differ only in styling, which plain() removes.
  m.theme = "auto";
  EXPECT_NE(m.View().find(sourceTag(true, "auto")), std::string::npos);
  EXPECT_NE(m.View().find(sourceTag(false, "ink")), std::string::npos);
}

// "o" steps through the ways to announce a new message outside the fields;
// the choice is saved with the rest and counts from the save on. A name the
// screen did not touch is written back as it was read.
TEST_F(SettingsTest, NotifyKeyAndSave) {
  struct Case {
    const char* name;
    std::string stored;
    int mode;
    std::vector<std::string> after;  // the setting after each "o"
    std::string saved, status;
  };
  // The cycle is bell, desktop, off, bell, and an unknown name leads to bell. The status names the
  // setting only if it differs from the stored one: bell back to bell is silent, while "loud" to
  // "bell" is reported. The gpg part appears because the single listed key is selected on opening.
  const Case cases[] = {
      {"buttons: bell, desktop, off, bell",
       "bell",
       2,
       {"desktop", "off", "bell"},
       "bell",
       "saved \u00b7 source=file \u00b7 gpg=0123AAAA"},
      {"key list",
       "off",
       1,
       {"bell", "desktop"},
       "desktop",
       "saved \u00b7 source=file \u00b7 gpg=0123AAAA \u00b7 notify=desktop"},
      {"an unknown name starts over at bell",
       "loud",
       2,
       {"bell"},
       "bell",
       "saved \u00b7 source=file \u00b7 gpg=0123AAAA \u00b7 notify=bell"},
      {"untouched unknown", "loud", 2, {}, "loud", "saved \u00b7 source=file \u00b7 gpg=0123AAAA"},
      {"a field takes the letter",
       "bell",
       0,
       {"bell", "bell"},
       "bell",
       "saved \u00b7 source=file \u00b7 gpg=0123AAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Config cfg = FileSourceConfig();
    cfg.Notify = c.stored;
    settingsModel m = open({key(kFprA)}, true, cfg);
    EXPECT_EQ(m.notify, c.stored);
    if (c.mode == 1) {
      m.cycleFocus(1);
      m.cycleFocus(1);
    } else if (c.mode == 2) {
      m.cycleFocus(-1);
    } else {
      m.inputs[0].SetValue("");
    }
    ASSERT_EQ(m.mode, c.mode);
    for (const std::string& want : c.after) {
      m.Update(tui::KeyMsg{"o"});
      EXPECT_EQ(m.notify, want);
      if (c.mode != 0) {
        // Only the beginning is compared, which leaves the wording after the name free to change.
        EXPECT_THAT(m.status, ::testing::StartsWith("notify: " + want));
      }
    }
    if (c.mode == 0) {
      EXPECT_EQ(m.inputs[0].Value(), "oo");
      // "oo" is no URL, so a proper address goes back into the field before the save.
      m.inputs[0].SetValue("http://127.0.0.1:9");
    }
    m.Update(RunCmd(m.Update(tui::KeyMsg{"ctrl+s"})));
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(config::Load().config.Notify, c.saved);
    EXPECT_EQ(session_->Cfg().Notify, c.saved);
  }
}

TEST_F(SettingsTest, NotifyLine) {
  struct Case {
    const char* name;
    std::string notify;
    int width;
    std::string want;
  };
  // The unknown name is shown with the value that applies in its place, bell. At width 40 the tags
  // and the note do not share a line, so the note is looked for alone.
  const Case cases[] = {
      {"known", "desktop", 80, "notify  [bell] [desktop] [off]"},
      {"unknown, with a note", "loud", 80,
       "notify  [bell] [desktop] [off]  \"loud\" is unknown: bell"},
      {"unknown and narrow: the note below", "loud", 40, "\"loud\" is unknown: bell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m = open({});
    m.notify = c.notify;
    m.SetSize(c.width, 60);
    const std::string view = plain(m.View());
    EXPECT_NE(view.find(c.want), std::string::npos) << view;
  }
  settingsModel m = open({});
  m.notify = "off";
  EXPECT_NE(m.View().find(sourceTag(true, "off")), std::string::npos);
  EXPECT_NE(m.View().find(sourceTag(false, "desktop")), std::string::npos);
}

TEST_F(SettingsTest, FailedSaveKeepsTheEditsOnScreen) {
  settingsModel m = open({});
  // A marker value: a failed save must leave the earlier status as it was.
  m.status = "before";
  m.inputs[0].SetValue("http://example.invalid");
  // The configuration directory cannot be made under a plain file.
  const std::string blocker = home_.dir() + "/blocker";
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // save runs.
  std::ofstream(blocker) << "x";
  tui::Msg saved;
  {
    // Points the configuration at a path below a plain file, so creating the directory fails. The
    // scope ends right after the save, which puts the environment back before the result is
    // handled.
    const testutil::ScopedEnv config_home("XDG_CONFIG_HOME", blocker + "/cfg");
    m.cycleFocus(-1);
    saved = RunCmd(m.Update(tui::KeyMsg{"enter"}));  // save is the first button
  }
  m.Update(saved);
  EXPECT_NE(m.err, "");
  // Unlike a failed key generation, a failed save must not replace the key list with an error.
  EXPECT_EQ(m.gpgErr, "") << "the GnuPG panel keeps its list";
  EXPECT_EQ(m.status, "before");
  EXPECT_EQ(m.inputs[0].Value(), "http://example.invalid");
  // Only the first 20 characters are searched for, because a long message may be wrapped over
  // several lines.
  EXPECT_NE(plain(m.View()).find(m.err.substr(0, 20)), std::string::npos);
}

TEST_F(SettingsTest, LogoutEndsTheSessionAndShowsTheLogin) {
  // open() gives tokens to the session only, so the file is written here; otherwise its absence
  // after the logout would prove nothing.
  ASSERT_TRUE(config::SaveTokens(testing::TokensWith("a", "r")).ok());
  settingsModel m = open({});
  ASSERT_TRUE(home_.Exists(home_.TokenFile()));
  m.cycleFocus(-1);
  // Moves from save, at index 0, to logout, at index 1.
  m.Update(tui::KeyMsg{"right"});
  EXPECT_EQ(m.cursor.Index, 1);
  EXPECT_EQ(navigatedTo(m.Update(tui::KeyMsg{"enter"})), ScreenLogin);
  EXPECT_FALSE(session_->LoggedIn());
  EXPECT_FALSE(home_.Exists(home_.TokenFile()));

  // A failed logout is shown in the banner only.
  m.Update(errMsg{Error("remove tokens: permission denied"), m.logoutOrigin.tag});
  // This error carries the tag of m.logoutOrigin and not that of m.origin, which keeps it out of
  // the GnuPG panel.
  EXPECT_EQ(m.err, "remove tokens: permission denied");
  EXPECT_EQ(m.gpgErr, "");
}

TEST_F(SettingsTest, MouseZones) {
  settingsModel m = open({key(kFprA), key(kFprB)});
  // The positions come from this one view and serve the clicks that follow; the view is not
  // scanned again between them.
  tui::zone::Scan(m.View());
  // Clicks the last cell of the zone, which shows that x1 and y1 still belong to it. Other tests
  // here use the first cell.
  auto click = [&](const std::string& zone) {
    const auto at = tui::zone::Get(zone);
    EXPECT_TRUE(at.has_value()) << zone;
    if (!at) return tui::Cmd();
    return m.Update(
        tui::MouseMsg{at->x1, at->y1, tui::MouseButton::Left, tui::MouseAction::Release});
  };
  // One click both selects the key and takes the keyboard away from the field, as the mode and
  // focus checks show.
  click("gpg-1");
  EXPECT_EQ(m.gpgIdx, 1);
  EXPECT_EQ(m.mode, 1);
  EXPECT_EQ(m.status, "selected 0123BBBB");
  EXPECT_FALSE(m.inputs[0].Focused());
  click("set-input-1");
  EXPECT_EQ(m.mode, 0);
  EXPECT_TRUE(m.inputs[1].Focused());
  EXPECT_NE(As<configSavedMsg>(RunCmd(click("set-save"))), nullptr);
  EXPECT_EQ(navigatedTo(click("set-back")), ScreenInbox);

  settingsModel empty = open({});
  // A second scan is needed, since the generate button belongs to the view without keys.
  tui::zone::Scan(empty.View());
  const auto gen = tui::zone::Get("gpg-generate");
  ASSERT_TRUE(gen.has_value());
  empty.Update(tui::MouseMsg{gen->x0, gen->y0, tui::MouseButton::Left, tui::MouseAction::Press});
  EXPECT_FALSE(empty.generating) << "a press is not a click";
  empty.Update(tui::MouseMsg{gen->x0, gen->y0, tui::MouseButton::Left, tui::MouseAction::Release});
  EXPECT_TRUE(empty.generating);
}

TEST_F(SettingsTest, ViewFitsAndShowsEveryBlock) {
  enum State { kKeys, kNoKeys, kNoGpg, kError };
  struct Case {
    const char* name;
    int width, height;
    State state;
    bool privacy;  // room for the privacy notes too
  };
  // An error banner takes rows, so at 80x24 the privacy notes give way to it; at 160x50 there is
  // room for both.
  const Case cases[] = {
      {"80x24 with keys", 80, 24, kKeys, true},
      {"80x24 without keys", 80, 24, kNoKeys, true},
      {"80x24 without gpg", 80, 24, kNoGpg, true},
      {"80x24 with an error", 80, 24, kError, false},
      {"160x50 with keys", 160, 50, kKeys, true},
      {"160x50 without gpg", 160, 50, kNoGpg, true},
      {"160x50 with an error", 160, 50, kError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsModel m = c.state == kNoGpg ? open({}, false)
                      : c.state == kNoKeys
                          ? open({})
                          : open({key(kFprA, {"Alice <alice@example.invalid>"}), key(kFprB)});
    // Set directly on the model, and long enough that it has to wrap at 80 columns.
    if (c.state == kError) {
      m.err = "gpg list-secret-keys failed: exit status 2 and some more words to wrap around";
    }
    m.SetSize(c.width, c.height);
    const std::string view = plain(m.View());
    EXPECT_LE(tui::Height(view), c.height) << view;
    std::istringstream lines(view);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(tui::Width(line), c.width) << line;
    // These texts must appear in each state and at both sizes, whatever else is left out to fit.
    std::vector<std::string> wants = {"ZELVO   settings",
                                      "base URL",
                                      "key source  [1 auto]",
                                      "theme  [ink] [paper] [auto]",
                                      "notify  [bell] [desktop] [off]",
                                      "optional key file fallback",
                                      "GnuPG secret keys",
                                      "config dir: /home/me/.config/zelvo-host-tui",
                                      "[ save ]  [ logout ]  [ back ]",
                                      "tab next"};
    if (c.privacy) wants.emplace_back("Server never sees plaintext");
    if (c.state == kKeys || c.state == kError) wants.emplace_back("0123AAAA  Alice");
    if (c.state == kNoKeys) wants.emplace_back("[ generate new key ]");
    if (c.state == kNoGpg) wants.emplace_back("so PATH updates and your keys appear here.");
    // Words from near the end of the message, so an error that is cut short and not wrapped fails
    // here.
    if (c.state == kError) wants.emplace_back("some more words");
    for (const std::string& want : wants) {
      EXPECT_NE(view.find(want), std::string::npos) << want << "\n" << view;
    }
  }
}

TEST_F(SettingsTest, WidthsAndLongNames) {
  settingsModel m = open({key(kFprA, {std::string(70, 'n')})});
  // The fields are 14 columns narrower than the screen, 80 giving 66 and 160 giving 146, but no
  // narrower than 24: at 30 columns the subtraction would leave 16.
  for (const auto& [w, input] : {std::pair{80, 66}, std::pair{30, 24}, std::pair{160, 146}}) {
    m.SetSize(w, 50);
    EXPECT_EQ(m.inputs[0].Width(), input);
    EXPECT_EQ(m.inputs[1].Width(), input);
  }
  // 80 columns: P = 78, so a name past 56 characters keeps 55 and "…", and
  // the row keeps the width F = 72.
  m.SetSize(80, 50);
  tui::zone::Scan(m.View());
  const std::string view = plain(m.View());
  EXPECT_NE(view.find("0123AAAA  " + std::string(55, 'n') + "\u2026"), std::string::npos) << view;
  const auto row = tui::zone::Get("gpg-0");
  ASSERT_TRUE(row.has_value());
  // x1 is the last column inside the zone, so the width needs the extra 1.
  EXPECT_EQ(row->x1 - row->x0 + 1, 72);
  // 30 columns: the panels are still 40 wide (cut by the screen).
  m.SetSize(30, 50);
  // The third line of the view is the one measured, so the first two are read and discarded.
  std::istringstream lines(plain(m.View()));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  std::getline(lines, line);
  line.erase(line.find_last_not_of(' ') + 1);  // the join pads to the widest part
  // Width counts columns and not bytes, which matters for border characters of several bytes.
  EXPECT_EQ(tui::Width(line), 40) << line;
}

}  // namespace
}  // namespace zelvo::ui
