/*
 * Checks the unlock screen from its info texts up to a real key being unlocked. The fixture has
 * two ways to a screen: start runs the true start command on a key file, while gnupg feeds a start
 * report with made-up keys. Commands are run by hand and their messages handed back to Update, so
 * the state between two steps can be looked at. A successful unlock takes two such steps: the
 * attempt gives keyUnlockedMsg, and that gives the move to the inbox.
 */
#include "ui/unlock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/gpg_path.h"
#include "platform/exec_path.h"
#include "platform/process.h"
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

// A passphrase with the letters the screen once took for itself.
constexpr const char* kPassphrase = "qs is not a command";

std::string plain(const std::string& s) { return tui::StripAnsi(s); }

// Armored secret keys made once with the system's gpg in a home of their own:
// one protected by kPassphrase, one without protection.
struct KeyFiles {
  std::string dir, protectedKey, openKey;
};
// Function statics, so gpg works only when a test first asks for the files, and then once for the
// whole program. The directory is made first and, as statics end in reverse order, outlives the
// paths into it. The agent started for this directory is stopped once the files are written.
const KeyFiles& keyFiles() {
  // Removed when the test program ends.
  static const testutil::TempDir dir("zelvo-unlock");
  static const KeyFiles files = [] {
    KeyFiles f;
    f.dir = dir.str();
    const std::string gpg = platform::LookPath("gpg");
    // The separate home directory keeps the user's own keyring out of it. Batch mode with loopback
    // pinentry makes gpg take the passphrase from the arguments instead of opening a dialog.
    auto run = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"--homedir", f.dir, "--batch", "--pinentry-mode", "loopback"});
      return platform::RunProcess({.program = gpg, .args = args});
    };
    // Generates a key, then exports it by its user ID. An empty passphrase leaves the key
    // unprotected; for the protected one the export needs the passphrase too.
    auto make = [&](const std::string& uid, const std::string& pass, const std::string& path) {
      run({"--passphrase", pass, "--quick-gen-key", uid, "future-default", "default", "never"});
      auto out = run({"--passphrase", pass, "--armor", "--export-secret-keys", uid});
      // The temporary stream closes at the end of the statement, so the file is complete before a
      // test reads it.
      std::ofstream(path) << out.out.view();
    };
    f.protectedKey = f.dir + "/protected.asc";
    f.openKey = f.dir + "/open.asc";
    make("Protected <p@example.invalid>", kPassphrase, f.protectedKey);
    make("Open <o@example.invalid>", "", f.openKey);
    // The files are all that is needed from here on.
    platform::RunProcess({.program = platform::LookPath("gpgconf"),
                          .args = {"--homedir", f.dir, "--kill", "gpg-agent"}});
    return f;
  }();
  return files;
}

// Fingerprint and user IDs are enough, since these keys are only listed and never used to unlock.
crypto::SecretKeyInfo key(const std::string& fpr, std::vector<std::string> uids = {}) {
  crypto::SecretKeyInfo k;
  k.Fingerprint = fpr;
  k.UserIDs = std::move(uids);
  return k;
}

// The two differ in the last four characters alone, so the short form 0123AAAA, the last eight,
// picks out the first.
const std::string kFprA = "0123456789ABCDEF0123456789ABCDEF0123AAAA";
const std::string kFprB = "0123456789ABCDEF0123456789ABCDEF0123BBBB";

class UnlockTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. It applies to the whole fixture, also
  // to tests that make up their keys.
  void SetUp() override {
    if (platform::LookPath("gpg").empty()) GTEST_FAIL() << "gpg is not installed (scripts/setup)";
  }

  // A screen on a key-file session, after its start command has reported.
  unlockModel start(const std::string& key_file) {
    // Plays the first round of the screen by hand: the start command, then Update with its report,
    // then the command that Update returns. The message of that last one stays in after_start_ for
    // the caller.
    config::Config cfg = FileSourceConfig();
    cfg.SecretKeyFile = key_file;
    session_ = std::make_shared<Session>(cfg, testing::TokensWith("a", "r"));
    unlockModel m = newUnlockModel(session_);
    m.SetSize(80, 24);
    last_ = RunCmd(unlockStartCmd(session_, m.origin.tag));
    const auto* started = As<unlockStartMsg>(last_);
    // ASSERT_NE returns without a value and cannot be used in a function that returns a model;
    // hence the separate null check below.
    EXPECT_NE(started, nullptr);
    if (started != nullptr) after_start_ = RunCmd(m.Update(last_));
    return m;
  }

  // A screen that shows GnuPG with these keys (as its start would report).
  unlockModel gnupg(std::vector<crypto::SecretKeyInfo> keys, bool gpg_found = true) {
    // The session is set to a key file, but the report says "gpg", and the screen goes by the
    // report.
    session_ = std::make_shared<Session>(FileSourceConfig(), testing::TokensWith("a", "r"));
    unlockModel m = newUnlockModel(session_);
    m.SetSize(80, 24);
    unlockStartMsg started{"gpg", "", FileSourceConfig(), gpg_found, gpgKeysMsg{std::move(keys)}};
    m.Update(started);
    return m;
  }

  TempConfigHome home_;
  std::shared_ptr<Session> session_;
  tui::Msg last_, after_start_;
};

TEST(UnlockInfoTest, FirstMatchingRuleWins) {
  struct Case {
    const char* name;
    const char* source;
    const char* key_file;
    bool gpg_found;
    const char* want;
  };
  // The first row has a key file as well, which shows that the gpg source is looked at before the
  // file. With no key file the text depends on whether gpg was found.
  const Case cases[] = {
      {"GnuPG", "gpg", "/k.asc", true,
       "Using your GnuPG keyring. Leave passphrase empty to unlock via pinentry / agent."},
      {"a key file", "file", "/k.asc", false, ""},
      {"nothing, gpg found", "file", "", true,
       "No key configured. Open Settings to pick a GnuPG key or a key file."},
      {"nothing at all", "file", "", false,
       "gpg not installed. Set a secret key file in Settings, or install GnuPG."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unlockInfo(c.source, c.key_file, c.gpg_found), c.want);
  }
}

TEST(UnlockInfoTest, AfterTheKeysAreListed) {
  struct Case {
    const char* name;
    std::vector<crypto::SecretKeyInfo> keys;
    std::string cfg, keyring;
    std::string want;
  };
  const std::string one = "GnuPG key 0123AAAA \u2014 Enter to continue (pinentry if needed)";
  // A chosen key is shown by the last eight characters of its fingerprint and may be configured in
  // that short form. In the third row the keyring's choice is named even though only the other key
  // is listed.
  const Case cases[] = {
      {"none", {}, "", "", "No secret keys in GnuPG. Press n to generate one, or open Settings."},
      {"one, nothing chosen", {key(kFprA)}, "", "", one},
      {"the keyring's choice first", {key(kFprB)}, "", kFprA, one},
      {"two, one chosen", {key(kFprB), key(kFprA)}, "0123AAAA", kFprA, one},
      {"two, none chosen",
       {key(kFprA), key(kFprB)},
       "",
       "",
       "Found 2 GnuPG keys \u2014 pick one in Settings, or Enter to use agent if only one is "
       "selected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unlockKeysInfo(c.keys, c.cfg, c.keyring), c.want);
  }
}

TEST_F(UnlockTest, StartCommandOutcomes) {
  struct Case {
    const char* name;
    std::string key_file;
    std::string info;  // empty: the key unlocks by itself
    std::string err;
  };
  // The texts decide which branch below checks the row: an expected error comes first, an empty
  // info means that the key unlocks unaided, and any other info is what the screen must say.
  const Case cases[] = {
      {"no key configured", "", "No key configured \u2014 open Settings", ""},
      {"protected key file", keyFiles().protectedKey, "passphrase required", ""},
      {"unprotected key file", keyFiles().openKey, "", ""},
      {"missing key file", home_.dir() + "/none.asc", "", "cannot read secret key file: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlockModel m = start(c.key_file);
    EXPECT_TRUE(m.loaded);
    EXPECT_EQ(m.source, "file");
    EXPECT_TRUE(m.passphraseShown());
    if (!c.err.empty()) {
      EXPECT_EQ(m.err.rfind(c.err, 0), 0u) << m.err;
      EXPECT_FALSE(session_->Keys().IsUnlocked());
    } else if (c.info.empty()) {
      // Nothing to ask: unlocked, and on to the inbox without a key press.
      ASSERT_NE(As<navigateMsg>(after_start_), nullptr);
      EXPECT_EQ(As<navigateMsg>(after_start_)->screen, ScreenInbox);
      EXPECT_TRUE(session_->Keys().IsUnlocked());
    } else {
      EXPECT_EQ(m.info, c.info);
      EXPECT_EQ(m.err, "");
      EXPECT_FALSE(session_->Keys().IsUnlocked());
    }
  }
}

// The typed passphrase leaves the field as soon as the attempt is made: it
// lives on only in the attempt's own wiped buffer.
TEST_F(UnlockTest, EveryAttemptEmptiesTheFieldAndTheRightOneUnlocks) {
  unlockModel m = start(keyFiles().protectedKey);
  for (const char* ch : {"w", "r", "o", "n", "g"}) m.Update(tui::KeyMsg{ch});
  // The attempt is held back, not run, so the busy state can be seen between the key press and its
  // answer.
  tui::Cmd attempt = m.Update(tui::KeyMsg{"enter"});
  EXPECT_TRUE(m.busy);
  EXPECT_EQ(m.input.Value(), "");
  m.Update(RunCmd(attempt));
  EXPECT_FALSE(m.busy);
  EXPECT_EQ(m.err, "wrong passphrase or unable to unlock key");
  EXPECT_FALSE(session_->Keys().IsUnlocked());

  // Every letter of the passphrase reaches the field, "q" and "s" included.
  for (const char c : std::string(kPassphrase)) m.Update(tui::KeyMsg{std::string(1, c)});
  EXPECT_EQ(m.input.Value(), kPassphrase);
  // The right passphrase gives keyUnlockedMsg first; the move to the inbox comes only when that
  // message goes through Update.
  const tui::Msg done = RunCmd(m.Update(tui::KeyMsg{"enter"}));
  ASSERT_NE(As<keyUnlockedMsg>(done), nullptr);
  const tui::Msg next = RunCmd(m.Update(done));
  ASSERT_NE(As<navigateMsg>(next), nullptr);
  EXPECT_EQ(As<navigateMsg>(next)->screen, ScreenInbox);
  // A second attempt that ends later leaves the inbox alone.
  EXPECT_FALSE(m.Update(keyUnlockedMsg{}));
  EXPECT_TRUE(session_->Keys().IsUnlocked());
  // The passphrase is never drawn.
  EXPECT_EQ(plain(m.View()).find("qs is"), std::string::npos);
}

TEST_F(UnlockTest, EnterWithoutAnyKeyOpensTheSettings) {
  unlockModel m = start("");
  const tui::Msg msg = RunCmd(m.Update(tui::KeyMsg{"enter"}));
  ASSERT_NE(As<navigateMsg>(msg), nullptr);
  EXPECT_EQ(As<navigateMsg>(msg)->screen, ScreenSettings);
}

// What a key does: the screen's own keys, or text for the passphrase field.
TEST_F(UnlockTest, KeyTable) {
  enum Want { kTyped, kQuit, kSettings, kInbox, kGenerate, kNothing };
  struct Case {
    const char* name;
    bool field;  // the passphrase field is shown (else GnuPG without keys)
    const char* key;
    Want want;
  };
  // The same letters mean two things. With the field shown they are text, so the settings need
  // ctrl+s; without it s opens them, and ctrl+s works there too.
  const Case cases[] = {
      {"q is text in the field", true, "q", kTyped},
      {"s is text in the field", true, "s", kTyped},
      {"n is text in the field", true, "n", kTyped},
      {"g is text in the field", true, "g", kTyped},
      {"space is text in the field", true, " ", kTyped},
      {"ctrl+s opens the settings", true, "ctrl+s", kSettings},
      {"esc skips", true, "esc", kInbox},
      {"q quits without a field", false, "q", kQuit},
      {"s opens the settings", false, "s", kSettings},
      {"ctrl+s opens the settings too", false, "ctrl+s", kSettings},
      {"n generates", false, "n", kGenerate},
      {"g generates", false, "g", kGenerate},
      {"enter generates", false, "enter", kGenerate},
      {"esc skips without a field", false, "esc", kInbox},
      {"other letters do nothing visible", false, "x", kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One listed key brings up the passphrase field; an empty list takes it away and leaves
    // generation as the action of enter.
    unlockModel m = c.field ? gnupg({key(kFprA, {"A <a@example.invalid>"})}) : gnupg({});
    ASSERT_EQ(m.passphraseShown(), c.field);
    const tui::Cmd cmd = m.Update(tui::KeyMsg{c.key});
    switch (c.want) {
      case kTyped:
        EXPECT_EQ(m.input.Value(), c.key);
        break;
      case kQuit:
        EXPECT_NE(As<tui::QuitMsg>(RunCmd(cmd)), nullptr);
        break;
      case kSettings:
      case kInbox: {
        const tui::Msg msg = RunCmd(cmd);
        ASSERT_NE(As<navigateMsg>(msg), nullptr);
        EXPECT_EQ(As<navigateMsg>(msg)->screen, c.want == kSettings ? ScreenSettings : ScreenInbox);
        break;
      }
      case kGenerate:
        // Not run here: it would make an RSA-4096 key.
        EXPECT_TRUE(cmd);
        EXPECT_TRUE(m.generating);
        EXPECT_EQ(m.info, "generating OpenPGP key\u2026");
        // A spinner turns beside it while gpg works.
        EXPECT_NE(
            plain(m.View()).find(m.spinner.Frames().frames[0] + " generating OpenPGP key\u2026"),
            std::string::npos)
            << plain(m.View());
        EXPECT_TRUE(m.spinner.Turning());
        break;
      case kNothing:
        EXPECT_FALSE(m.generating);
        break;
    }
  }
}

TEST_F(UnlockTest, GenerationNeedsGnuPGAndBlocksKeysButNotButtons) {
  unlockModel m = gnupg({}, /*gpg_found=*/false);
  m.Update(tui::KeyMsg{"n"});
  EXPECT_FALSE(m.generating) << "no gpg, nothing to generate with";

  m = gnupg({});
  m.Update(tui::KeyMsg{"n"});
  ASSERT_TRUE(m.generating);
  // While a key is being generated these keys get an empty command back, even esc and q, which
  // would otherwise leave the screen.
  for (const char* k : {"q", "s", "esc", "enter", "ctrl+s"}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(m.Update(tui::KeyMsg{k}));
  }
  // The buttons still answer clicks.
  tui::zone::Scan(m.View());
  const auto skip = tui::zone::Get("unlock-skip");
  ASSERT_TRUE(skip.has_value());
  const tui::Msg msg = RunCmd(m.Update(
      tui::MouseMsg{skip->x0, skip->y0, tui::MouseButton::Left, tui::MouseAction::Release}));
  ASSERT_NE(As<navigateMsg>(msg), nullptr);
  EXPECT_EQ(As<navigateMsg>(msg)->screen, ScreenInbox);

  // A failure ends it and is shown, cleaned of control characters.
  m.Update(errMsg{Error("gpg generate-key failed: \x1b[31mboom"), m.origin.tag});
  EXPECT_FALSE(m.generating);
  // Only the escape byte is removed; the "[31m" after it stays as ordinary text.
  EXPECT_EQ(m.err, "gpg generate-key failed: [31mboom");
}

TEST_F(UnlockTest, MouseZones) {
  struct Case {
    const char* zone;
    bool field;
    Screen to;  // ScreenNone: generation starts
  };
  const Case cases[] = {
      {"unlock-generate", false, ScreenNone},
      {"unlock-settings", true, ScreenSettings},
      {"unlock-skip", true, ScreenInbox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    unlockModel m = c.field ? gnupg({key(kFprA)}) : gnupg({});
    tui::zone::Scan(m.View());
    const auto at = tui::zone::Get(c.zone);
    ASSERT_TRUE(at.has_value());
    // A press does nothing; the release is the click.
    EXPECT_FALSE(
        m.Update(tui::MouseMsg{at->x1, at->y1, tui::MouseButton::Left, tui::MouseAction::Press}));
    // The click is on the corner x1, y1, which must still count as inside the zone.
    const tui::Cmd cmd =
        m.Update(tui::MouseMsg{at->x1, at->y1, tui::MouseButton::Left, tui::MouseAction::Release});
    // The command is left alone here, since running it would generate a real key.
    if (c.to == ScreenNone) {
      EXPECT_TRUE(m.generating);
    } else {
      const tui::Msg msg = RunCmd(cmd);
      ASSERT_NE(As<navigateMsg>(msg), nullptr);
      EXPECT_EQ(As<navigateMsg>(msg)->screen, c.to);
    }
  }
}

TEST_F(UnlockTest, ClaimTextStaysWhileTheNewKeyIsClaimed) {
  session_ = std::make_shared<Session>(FileSourceConfig(), testing::TokensWith("a", "r"));
  unlockModel m = newUnlockModel(session_);
  // As the root model sets it after a key was generated.
  m.generating = true;
  m.info = "Key created \u2014 claiming & verifying with zelvo-host\u2026";
  // A start report that arrives meanwhile brings its own key list, but must not replace the claim
  // text or end the generating state. The statusMsg further down does replace the text.
  m.Update(unlockStartMsg{"gpg", kFprA, FileSourceConfig(), true, gpgKeysMsg{{key(kFprA)}}});
  EXPECT_EQ(m.info, "Key created \u2014 claiming & verifying with zelvo-host\u2026");
  EXPECT_TRUE(m.generating);

  m.Update(statusMsg{"passphrase required"});
  EXPECT_EQ(m.info, "passphrase required");
}

TEST_F(UnlockTest, ViewFitsAndShowsEveryBlock) {
  struct Case {
    const char* name;
    int width, height;
    bool field;
  };
  const Case cases[] = {
      {"80x24 with the field", 80, 24, true},
      {"80x24 without keys", 80, 24, false},
      {"160x50 with the field", 160, 50, true},
      {"160x50 without keys", 160, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlockModel m = c.field ? gnupg({key(kFprA, {"A <a@example.invalid>"})}) : gnupg({});
    m.err = "a long error from gpg:";
    // That makes 22 + 30 * 7 = 232 characters, more than even the 160 columns, so the error cannot
    // fit on one line.
    for (int i = 0; i < 30; ++i) m.err += " detail";
    m.SetSize(c.width, c.height);
    const std::string view = plain(m.View());
    EXPECT_LE(tui::Height(view), c.height);
    std::istringstream lines(view);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(tui::Width(line), c.width) << line;
    for (const char* text : {"Unlock secret key", "GnuPG keyring (gpg-agent)", "[ settings ]",
                             "[ skip for now ]", "a long error", "esc skip"}) {
      EXPECT_NE(view.find(text), std::string::npos) << text << "\n" << view;
    }
    // The help line has to match the keys: with the field shown, letters are text and the settings
    // are listed under ctrl+s.
    EXPECT_NE(view.find(c.field ? "\u23ce unlock  ^s settings  esc skip  ^c quit"
                                : "n/\u23ce generate  s settings  esc skip  q quit"),
              std::string::npos)
        << view;
    EXPECT_NE(view.find(c.field ? "passphrase (optional" : "[ generate new key ]"),
              std::string::npos)
        << view;
  }
}

TEST_F(UnlockTest, Widths) {
  struct Case {
    int width;
    int input;
  };
  // The field is 16 narrower than the screen, held between 20 and 56: 40 gives 24 and 60 gives 44,
  // while 30 would give 14 and becomes 20, and 80 would give 64 and becomes 56.
  for (const Case& c : {Case{40, 24}, Case{30, 20}, Case{80, 56}, Case{60, 44}, Case{200, 56}}) {
    SCOPED_TRACE(c.width);
    unlockModel m = gnupg({});
    m.SetSize(c.width, 24);
    EXPECT_EQ(m.input.Width(), c.input);
  }
  // A user ID of 60 characters in 80 columns: 55 of them and "…".
  const std::string uid(60, 'u');
  // The 55 letters and the ellipsis make 56 characters, whereas the 40 of the fingerprint are
  // shown whole.
  unlockModel m = gnupg({key(kFprA, {uid})});
  const std::string view = plain(m.View());
  EXPECT_NE(view.find("uid     " + std::string(55, 'u') + "\u2026"), std::string::npos) << view;
  EXPECT_NE(view.find("key     " + kFprA), std::string::npos) << view;
}

TEST(ShortenTextTest, CountsCharactersNotBytes) {
  // The limit includes the ellipsis: seven letters at 6 keep five. The four accented letters take
  // eight bytes but count as four, so at 3 two of them stay.
  EXPECT_EQ(shortenText("abcdef", 6), "abcdef");
  EXPECT_EQ(shortenText("abcdefg", 6), "abcde\u2026");
  EXPECT_EQ(shortenText("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026");
}

}  // namespace
}  // namespace zelvo::ui
