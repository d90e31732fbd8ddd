#include "ui/decrypt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "standin/pgp.h"
#include "tui/color.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"
#include "util/text.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;

tui::KeyMsg key(const std::string& name) { return tui::KeyMsg{name}; }

// The user's key and a stranger's, made once for the file.
const standin::pgp::KeyPair& mine() {
  static const standin::pgp::KeyPair pair = [] {
    auto p = standin::pgp::GenerateKeyPair("Me <me@example.invalid>");
    return p ? *p : standin::pgp::KeyPair{};
  }();
  return pair;
}
const standin::pgp::KeyPair& stranger() {
  static const standin::pgp::KeyPair pair = [] {
    auto p = standin::pgp::GenerateKeyPair("Stranger <stranger@example.invalid>");
    return p ? *p : standin::pgp::KeyPair{};
  }();
  return pair;
}

std::string encryptTo(const standin::pgp::KeyPair& to, const std::string& plaintext) {
  auto c = standin::pgp::EncryptTo(to.public_armored, plaintext);
  return c ? *c : std::string();
}

// Every message a command yields, the entries of a batch run one by one.
std::vector<tui::Msg> runAll(const tui::Cmd& cmd) {
  std::vector<tui::Msg> out;
  tui::Msg msg = RunCmd(cmd);
  if (const auto* batch = As<tui::BatchMsg>(msg)) {
    for (const tui::Cmd& c : batch->cmds) {
      const std::vector<tui::Msg> inner = runAll(c);
      out.insert(out.end(), inner.begin(), inner.end());
    }
  } else if (msg.has_value()) {
    out.push_back(std::move(msg));
  }
  return out;
}

// The text as the area keeps it: CR LF read as a line break.
std::string lineFeeds(std::string s) {
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
  return s;
}

template <typename T>
const T* find(const std::vector<tui::Msg>& msgs) {
  for (const tui::Msg& m : msgs) {
    if (const T* t = As<T>(m)) return t;
  }
  return nullptr;
}

// A screen on a session with the user's key in an unprotected key file;
// locked until a test unlocks it. No service exists: the screen needs none.
class DecryptModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mine().secret_armored.empty());
    const std::string path = home_.dir() + "/secret.asc";
    std::ofstream(path) << mine().secret_armored;
    config::Config cfg = FileSourceConfig("http://127.0.0.1:9");
    cfg.SecretKeyFile = path;
    session_ = std::make_shared<Session>(cfg, std::nullopt);
  }

  decryptModel open(bool unlocked, int w = 80, int h = 24) {
    if (unlocked) {
      EXPECT_TRUE(session_->Keys().Unlock("").ok());
    }
    decryptModel m = newDecryptModel(session_);
    m.SetSize(w, h);
    // A steady cursor: no blink timer among the commands the tests run.
    (void)m.input.SetCursorMode(tui::CursorMode::kStatic);
    for (const tui::Msg& msg : runAll(m.Init())) m.Update(msg);
    return m;
  }
  // Runs a command, gives the screen what it yields, and returns those
  // messages with what the screen's answers to them yield in turn.
  static std::vector<tui::Msg> apply(decryptModel& m, const tui::Cmd& cmd) {
    std::vector<tui::Msg> msgs = runAll(cmd);
    std::vector<tui::Msg> out = msgs;
    for (const tui::Msg& msg : msgs) {
      const std::vector<tui::Msg> next = runAll(m.Update(msg));
      out.insert(out.end(), next.begin(), next.end());
    }
    return out;
  }
  static std::string view(const decryptModel& m) {
    tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
    return tui::StripAnsi(tui::zone::Scan(m.View()));
  }
  static tui::MouseMsg click(const std::string& zone) {
    const auto b = tui::zone::Get(zone);
    EXPECT_TRUE(b.has_value()) << zone;
    if (!b) return {};
    return tui::MouseMsg{b->x0, b->y0, tui::MouseButton::Left, tui::MouseAction::Release};
  }

  TempConfigHome home_;
  std::shared_ptr<Session> session_;
};

TEST_F(DecryptModelTest, SizesFollowTheTerminal) {
  struct Case {
    int w, h, area_w, area_h, view_w, view_h;
  };
  // The viewport is as wide as the panel's inside (the terminal less 6).
  for (const Case c :
       {Case{100, 40, 92, 13, 94, 15}, Case{20, 10, 30, 6, 20, 4}, Case{80, 24, 72, 6, 74, 6},
        Case{160, 50, 152, 18, 154, 20}, Case{100, 250, 92, 99, 94, 120}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    decryptModel m = newDecryptModel(session_);
    m.SetSize(c.w, c.h);
    EXPECT_EQ(m.input.Width(), c.area_w);
    EXPECT_EQ(m.input.Height(), c.area_h);
    EXPECT_EQ(m.viewport.Width(), c.view_w);
    EXPECT_EQ(m.viewport.Height(), c.view_h);
  }
}

TEST_F(DecryptModelTest, ALockedKeySaysSoBeforeAndOnDecrypting) {
  decryptModel m = open(false);
  EXPECT_EQ(m.status, kDecryptLockedStatus);
  EXPECT_TRUE(m.input.Focused());
  m.Update(tui::PasteMsg{encryptTo(mine(), "hello")});
  const tui::Cmd run = m.Update(key("ctrl+d"));
  EXPECT_TRUE(m.busy);
  EXPECT_NE(view(m).find("decrypting\u2026"), std::string::npos);
  apply(m, run);
  EXPECT_FALSE(m.busy);
  EXPECT_EQ(m.err, "secret key is locked \u2014 unlock it first (u from inbox)");
  EXPECT_FALSE(m.showPlain);
}

TEST_F(DecryptModelTest, DecryptsReadsCopiesAndGoesBack) {
  decryptModel m = open(true);
  EXPECT_EQ(m.status, kDecryptReadyStatus);
  const std::string plain = "# Note\n\ncaf\u00e9 \u2615 at ten\n\x1b]0;title\x07";
  const std::string pasted = "From a chat:\n\n" + encryptTo(mine(), plain);
  m.Update(tui::PasteMsg{pasted});
  const std::vector<tui::Msg> out = apply(m, m.Update(key("ctrl+s")));
  ASSERT_NE(find<decryptDoneMsg>(out), nullptr) << m.err;
  EXPECT_NE(find<tui::DisableMouseMsg>(out), nullptr) << "the terminal's selection works";
  EXPECT_TRUE(m.showPlain);
  EXPECT_FALSE(m.busy);
  EXPECT_EQ(m.plaintext, plain);
  EXPECT_EQ(m.status, "decrypted " + std::to_string(plain.size()) +
                          " bytes \u2014 y copy \u00b7 mouse select also works now");
  EXPECT_TRUE(m.viewport.AtTop());
  std::string v = view(m);
  EXPECT_NE(v.find("caf\u00e9 \u2615 at ten"), std::string::npos) << v;
  EXPECT_EQ(m.View().find("\x1b]"), std::string::npos) << "no escape sequence reaches the terminal";
  EXPECT_NE(v.find("[ copy ] [ clear ] [ back ]"), std::string::npos) << v;
  EXPECT_NE(v.find("y copy  tab actions  esc back  q quit"), std::string::npos) << v;

  // "ctrl+d" scrolls here; it does not decrypt again.
  m.Update(key("ctrl+d"));
  EXPECT_FALSE(m.busy);

  for (const char* k : {"y", "ctrl+y"}) {
    SCOPED_TRACE(k);
    const std::vector<tui::Msg> copied = apply(m, m.Update(key(k)));
    const auto* c = find<clipboardCopiedMsg>(copied);
    ASSERT_NE(c, nullptr);
    // The copy is the text as drawn, without the message's escape sequences.
    EXPECT_EQ(c->n, static_cast<int>(DrawnText(plain).size()));
    // Without a clipboard tool the text goes to the terminal, which may keep it or not.
    EXPECT_EQ(m.status, "copied \u00b7 " + std::to_string(DrawnText(plain).size()) +
                            " bytes, through the terminal");
  }
  m.Update(clipboardCopiedMsg{0, Error("clipboard: no way to reach it")});
  EXPECT_EQ(m.err, "clipboard: no way to reach it");
  EXPECT_EQ(m.status, "copied \u00b7 " + std::to_string(DrawnText(plain).size()) +
                          " bytes, through the terminal");

  // "esc" goes back to the paste with everything kept, a second to the inbox.
  const std::vector<tui::Msg> back = runAll(m.Update(key("esc")));
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(back), nullptr);
  EXPECT_FALSE(m.showPlain);
  EXPECT_EQ(m.status, "back to paste area");
  EXPECT_TRUE(m.input.Focused());
  EXPECT_EQ(m.input.Value(), lineFeeds(pasted));
  EXPECT_EQ(m.plaintext, plain);
  const std::vector<tui::Msg> leave = runAll(m.Update(key("esc")));
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(leave), nullptr);
  ASSERT_NE(find<navigateMsg>(leave), nullptr);
  EXPECT_EQ(find<navigateMsg>(leave)->screen, ScreenInbox);
}

TEST_F(DecryptModelTest, KeyringErrorsKeepThePaste) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the error's start
  };
  std::string accents;
  for (int i = 0; i < 131072; ++i) accents += "\u00e9";
  const std::vector<Case> cases = {
      {"no armor", "hello there", "message is not an armored OpenPGP encrypted message"},
      {"another key's message", encryptTo(stranger(), "not yours"),
       "decryption failed \u2014 wrong key or corrupt message: "},
      // Within the area's limit in characters, over the keyring's in bytes.
      {"too long", "-----BEGIN PGP MESSAGE-----\n" + accents + "\n-----END PGP MESSAGE-----",
       "ciphertext exceeds size limit (256 KiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decryptModel m = open(true);
    m.Update(tui::PasteMsg{c.text});
    apply(m, m.Update(key("ctrl+d")));
    EXPECT_TRUE(HasPrefix(m.err, c.want)) << m.err;
    EXPECT_FALSE(m.showPlain);
    EXPECT_FALSE(m.busy);
    EXPECT_EQ(m.input.Value(), lineFeeds(c.text));
  }
}

// The text area takes every printable key while it has the keyboard: "q"
// and "y" are typed. Where no field has it (plain mode, or the buttons), "q"
// quits with mouse reporting back on.
TEST_F(DecryptModelTest, LettersAreTypedWhileTheAreaHasTheKeyboard) {
  decryptModel m = open(true);
  for (const char* k : {"q", "y", "d", "x", "b"}) {
    EXPECT_EQ(find<tui::QuitMsg>(runAll(m.Update(key(k)))), nullptr) << k;
  }
  EXPECT_EQ(m.input.Value(), "qydxb");
  EXPECT_NE(view(m).find("tab actions  ^d decrypt  esc back  ^c quit"), std::string::npos);

  m.Update(key("tab"));
  EXPECT_TRUE(m.actions.Active());
  EXPECT_EQ(m.actions.Focus, 0);
  EXPECT_FALSE(m.input.Focused()) << "the buttons have the keyboard";
  const std::vector<tui::Msg> quit = runAll(m.Update(key("q")));
  EXPECT_NE(find<tui::QuitMsg>(quit), nullptr);
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(quit), nullptr);
  EXPECT_EQ(m.input.Value(), "qydxb");

  // Leaving the buttons gives the keyboard back to the area.
  m.Update(key("esc"));
  EXPECT_FALSE(m.actions.Active());
  EXPECT_TRUE(m.input.Focused());

  decryptModel plain = open(true);
  plain.Update(decryptDoneMsg{"text", plain.origin.gen});
  const std::vector<tui::Msg> bye = runAll(plain.Update(key("q")));
  EXPECT_NE(find<tui::QuitMsg>(bye), nullptr);
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(bye), nullptr);
}

TEST_F(DecryptModelTest, TabAndEnterRunTheDecryptButton) {
  decryptModel m = open(true);
  m.Update(tui::PasteMsg{encryptTo(mine(), "via the button")});
  m.Update(key("tab"));
  apply(m, m.Update(key("enter")));
  EXPECT_TRUE(m.showPlain);
  EXPECT_EQ(m.plaintext, "via the button");
}

TEST_F(DecryptModelTest, ClicksOnTheButtons) {
  decryptModel m = open(true);
  m.Update(tui::PasteMsg{encryptTo(mine(), "clicked")});
  view(m);
  apply(m, m.Update(click("decrypt-run")));
  ASSERT_TRUE(m.showPlain) << m.err;
  view(m);
  EXPECT_NE(find<clipboardCopiedMsg>(runAll(m.Update(click("decrypt-copy")))), nullptr);
  const std::vector<tui::Msg> cleared = runAll(m.Update(click("decrypt-clear")));
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(cleared), nullptr);
  EXPECT_FALSE(m.showPlain);
  EXPECT_EQ(m.input.Value(), "");
  EXPECT_EQ(m.plaintext, "");
  EXPECT_EQ(m.status, "cleared");
  EXPECT_EQ(m.viewport.TotalLineCount(), 1);
  EXPECT_TRUE(m.input.Focused());
  view(m);
  const std::vector<tui::Msg> back = runAll(m.Update(click("decrypt-back")));
  ASSERT_NE(find<navigateMsg>(back), nullptr);
  EXPECT_NE(find<tui::EnableMouseCellMotionMsg>(back), nullptr);
}

TEST_F(DecryptModelTest, ClearDuringADecryptionLeavesItRunning) {
  decryptModel m = open(true);
  m.Update(tui::PasteMsg{encryptTo(mine(), "still arrives")});
  const tui::Cmd run = m.Update(key("ctrl+d"));
  m.clear();
  EXPECT_TRUE(m.busy);
  apply(m, run);
  EXPECT_FALSE(m.busy);
  EXPECT_TRUE(m.showPlain);
  EXPECT_EQ(m.plaintext, "still arrives");

  // The result of a screen left behind does not reach a new one.
  decryptModel next = open(true);
  next.Update(decryptDoneMsg{"old", next.origin.gen + 1000});
  next.Update(errMsg{Error("old"), "decrypt#0"});
  EXPECT_FALSE(next.showPlain);
  EXPECT_EQ(next.err, "");
}

// A pasted 256 KiB block arrives whole as one paste, even while the buttons
// have the keyboard, and none of its letters act as keys.
TEST_F(DecryptModelTest, ALargePasteArrivesWhole) {
  decryptModel m = open(true);
  m.Update(key("tab"));
  std::string block = "-----BEGIN PGP MESSAGE-----\n\n";
  while (block.size() < kDecryptInputLimit - 64) block += std::string(63, 'q') + "\n";
  block += "-----END PGP MESSAGE-----\n";
  const std::vector<tui::Msg> out = runAll(m.Update(tui::PasteMsg{block}));
  EXPECT_EQ(find<tui::QuitMsg>(out), nullptr);
  EXPECT_FALSE(m.actions.Active());
  EXPECT_TRUE(m.input.Focused());
  EXPECT_EQ(m.input.Value(), block);
  EXPECT_FALSE(m.busy);
}

TEST_F(DecryptModelTest, FitsTheTerminal) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{80, 24}, {160, 50}, {100, 40}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    decryptModel m = open(true, w, h);
    std::string long_text;
    for (int i = 0; i < 200; ++i)
      long_text += "line " + std::to_string(i) + " of a long plaintext\n";
    for (bool plain : {false, true}) {
      if (plain) m.Update(decryptDoneMsg{long_text, m.origin.gen});
      for (const std::string& err : {std::string(), std::string("message is not an armored "
                                                                "OpenPGP encrypted message")}) {
        m.err = err;
        const std::string v = view(m);
        EXPECT_LE(tui::Height(v), h) << v;
        EXPECT_LE(tui::Width(v), w) << v;
      }
    }
  }
}

}  // namespace
}  // namespace zelvo::ui
