// The compose screen's drafts, through a real key: saved encrypted after a
// pause, restored for the same recipient only, removed by a send the service
// took or a discard, kept by a failed send and when they cannot be opened.
#include "ui/drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/drafts.h"
#include "standin/pgp.h"
#include "tui/msg.h"
#include "ui/compose.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

namespace fs = std::filesystem;
using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;

const std::string kHash(64, 'a');
const std::string kOtherHash(64, 'b');
constexpr const char* kBody = "dear Ada,\nthe plan holds \xe2\x80\x94 see you at 9\n";

const standin::pgp::KeyPair& keyPair(int which) {
  static const standin::pgp::KeyPair pairs[2] = {
      *standin::pgp::GenerateKeyPair("Me <me@example.invalid>"),
      *standin::pgp::GenerateKeyPair("Other me <other@example.invalid>"),
  };
  return pairs[which];
}

// Runs `cmd` and hands every message it yields to `m`, and so on with what `m`
// answers, as the program would; timers are left out (tests fire them).
void settle(composeModel& m, const tui::Cmd& cmd) {
  if (!cmd || cmd.target<tui::TickCmd>() != nullptr) return;
  const tui::Msg msg = cmd();
  if (const auto* batch = As<tui::BatchMsg>(msg)) {
    for (const tui::Cmd& c : batch->cmds) settle(m, c);
    return;
  }
  // Navigation is the root model's.
  if (!msg.has_value() || As<navigateMsg>(msg) != nullptr || As<openThreadMsg>(msg) != nullptr) {
    return;
  }
  settle(m, m.Update(msg));
}

std::vector<fs::path> draftFiles(const std::string& dir) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != config::kDraftKeyFile) out.push_back(e.path());
  }
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class DraftsTest : public ::testing::Test {
 protected:
  // A session whose own key is key pair `which`, unlocked; -1: no key at all.
  std::shared_ptr<Session> session(int which) {
    config::Config cfg = FileSourceConfig();
    if (which >= 0) {
      cfg.SecretKeyFile = home_.dir() + "/me" + std::to_string(which) + ".asc";
      std::ofstream(cfg.SecretKeyFile) << keyPair(which).secret_armored;
    }
    auto s = std::make_shared<Session>(cfg, testing::TokensWith("a", "r"));
    if (which >= 0) {
      EXPECT_TRUE(s->Keys().Unlock("").ok());
    }
    return s;
  }
  // A compose screen entered as the root model enters it, its start settled.
  composeModel open(const std::shared_ptr<Session>& s, const std::string& hash) {
    composeModel m = newComposeModel(s, hash);
    m.SetSize(80, 24);
    (void)m.body.SetCursorMode(tui::CursorMode::kStatic);
    // The reply key is not there (no service): only the draft's read counts.
    settle(m, m.Init());
    m.err.clear();
    return m;
  }
  // Types `text` into the body and lets the pause run out.
  static void write(composeModel& m, const std::string& text) {
    settle(m, m.Update(tui::PasteMsg{text}));
    settle(m, m.Update(draftTickMsg{m.origin.gen, m.draftEdit}));
  }

  testing::TempConfigHome home_;
};

TEST_F(DraftsTest, SavedEncryptedAndRestoredForTheSameRecipientOnly) {
  const auto s = session(0);
  composeModel m = open(s, kHash);
  write(m, kBody);
  ASSERT_EQ(m.err, "");
  EXPECT_TRUE(m.draftOnDisk);

  const std::vector<fs::path> files = draftFiles(home_.DraftsDir());
  ASSERT_EQ(files.size(), 1u);
  const std::string onDisk = slurp(files[0]);
  EXPECT_EQ(onDisk.rfind("-----BEGIN PGP MESSAGE-----", 0), 0u) << onDisk;
  EXPECT_EQ(onDisk.find("the plan holds"), std::string::npos);
  EXPECT_EQ(files[0].filename().string().find(kHash.substr(0, 8)), std::string::npos);
  EXPECT_EQ(modeOf(files[0]), 0600);
  EXPECT_EQ(modeOf(home_.DraftsDir()), 0700);

  // An unchanged body is not written again after the next pause.
  const auto written = fs::last_write_time(files[0]);
  const tui::Cmd again = m.Update(draftTickMsg{m.origin.gen, m.draftEdit});
  EXPECT_FALSE(again);
  EXPECT_EQ(fs::last_write_time(files[0]), written);

  composeModel back = open(s, kHash);
  EXPECT_EQ(back.body.Value(), kBody);
  EXPECT_TRUE(back.status.rfind("draft from ", 0) == 0 &&
              back.status.find(" restored") != std::string::npos)
      << back.status;

  composeModel other = open(s, kOtherHash);
  EXPECT_EQ(other.body.Value(), "") << "never another recipient's";
  composeModel fresh = open(s, "");
  EXPECT_EQ(fresh.body.Value(), "");
}

// Text typed less than the pause before the program ends (ctrl+c) is saved
// by the save the root model runs before it quits; with nothing new to save
// there is no such save.
TEST_F(DraftsTest, TextTypedJustBeforeTheEndIsSaved) {
  const auto s = session(0);
  composeModel m = open(s, kHash);
  settle(m, m.Update(tui::PasteMsg{kBody}));
  EXPECT_TRUE(draftFiles(home_.DraftsDir()).empty());
  settle(m, m.saveNow());
  ASSERT_EQ(draftFiles(home_.DraftsDir()).size(), 1u);
  EXPECT_FALSE(m.saveNow());
  EXPECT_EQ(open(s, kHash).body.Value(), kBody);
}

// What happens to the draft on disk when a compose screen ends, case by case.
TEST_F(DraftsTest, ASendTakenOrADiscardRemovesItAFailedSendKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(composeModel&)> end;
    bool kept;
  };
  const Case cases[] = {
      {"send taken",
       [](composeModel& m) {
         settle(m, m.Update(sendDoneMsg{"m_1", m.origin.gen, 900, keyPair(1).fingerprint}));
       },
       false},
      {"send failed",
       [](composeModel& m) {
         m.sending = true;
         settle(m, m.Update(errMsg{Error("503: down"), m.origin.tag}));
       },
       true},
      {"discarded by the second esc",
       [](composeModel& m) {
         settle(m, m.Update(tui::KeyMsg{"esc"}));
         settle(m, m.Update(tui::KeyMsg{"esc"}));
       },
       false},
      {"only asked by the first esc",
       [](composeModel& m) { settle(m, m.Update(tui::KeyMsg{"esc"})); }, true},
      {"emptied",
       [](composeModel& m) {
         m.body.SetValue("");
         settle(m, m.Update(draftTickMsg{m.origin.gen, m.draftEdit}));
       },
       false},
  };
  const auto s = session(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    composeModel m = open(s, kHash);
    write(m, kBody);
    ASSERT_EQ(draftFiles(home_.DraftsDir()).size(), 1u);
    c.end(m);
    EXPECT_EQ(draftFiles(home_.DraftsDir()).size(), c.kept ? 1u : 0u);
    for (const fs::path& p : draftFiles(home_.DraftsDir())) fs::remove(p);
  }
}

// A new message's draft moves to its recipient's slot once the key is known.
TEST_F(DraftsTest, ANewMessagesDraftFollowsItsRecipient) {
  const auto s = session(0);
  composeModel m = open(s, "");
  settle(m, m.Update(tui::KeyMsg{"tab"}));  // to the body
  write(m, kBody);
  ASSERT_EQ(draftFiles(home_.DraftsDir()).size(), 1u);
  settle(m, m.Update(publicKeyLoadedMsg{{keyPair(1).fingerprint, keyPair(1).public_armored},
                                        m.origin.gen}));
  write(m, "and more");
  EXPECT_EQ(draftFiles(home_.DraftsDir()).size(), 1u) << "moved, not copied";

  composeModel unaddressed = open(s, "");
  EXPECT_EQ(unaddressed.body.Value(), "");
  settle(unaddressed,
         unaddressed.Update(publicKeyLoadedMsg{{keyPair(1).fingerprint, keyPair(1).public_armored},
                                               unaddressed.origin.gen}));
  EXPECT_EQ(unaddressed.body.Value(), std::string(kBody) + "and more");

  // Text written before that key is looked up again does not replace its
  // draft: the draft goes under it, and the whole is that key's draft now.
  composeModel again = open(s, "");
  settle(again, again.Update(tui::KeyMsg{"tab"}));
  write(again, "A new start.");
  settle(again, again.Update(publicKeyLoadedMsg{{keyPair(1).fingerprint, keyPair(1).public_armored},
                                                again.origin.gen}));
  const std::string both = std::string("A new start.\n\n") + kBody + "and more";
  EXPECT_EQ(again.body.Value(), both);
  EXPECT_EQ(again.status.rfind("draft from ", 0), 0u) << again.status;
  settle(again, again.Update(draftTickMsg{again.origin.gen, again.draftEdit}));
  EXPECT_EQ(draftFiles(home_.DraftsDir()).size(), 1u);
  composeModel last = open(s, "");
  settle(last, last.Update(publicKeyLoadedMsg{{keyPair(1).fingerprint, keyPair(1).public_armored},
                                              last.origin.gen}));
  EXPECT_EQ(last.body.Value(), both);
}

TEST_F(DraftsTest, WithoutAnOwnKeyTheDraftStaysInMemory) {
  composeModel m = open(session(-1), kHash);
  write(m, kBody);
  EXPECT_EQ(m.status, "draft kept in memory only: no key to protect it");
  EXPECT_FALSE(m.draftOnDisk);
  EXPECT_TRUE(draftFiles(home_.DraftsDir()).empty());
  EXPECT_EQ(m.body.Value(), kBody);
}

// A draft written under another key is named, never replaced or removed.
TEST_F(DraftsTest, ADraftThatCannotBeOpenedIsKeptAndNamed) {
  {
    composeModel m = open(session(1), kHash);
    write(m, kBody);
  }
  const std::vector<fs::path> files = draftFiles(home_.DraftsDir());
  ASSERT_EQ(files.size(), 1u);
  const std::string before = slurp(files[0]);

  composeModel m = open(session(0), kHash);
  EXPECT_EQ(m.body.Value(), "");
  // open() clears the error line of the missing service; the reply key
  // arriving later shows the draft's fate again rather than clear it.
  settle(m, m.Update(replyKeyLoadedMsg{{keyPair(1).fingerprint, keyPair(1).public_armored},
                                       m.origin.gen}));
  EXPECT_NE(m.err.find("kept in " + files[0].string()), std::string::npos) << m.err;
  write(m, "something else");
  settle(m, m.Update(tui::KeyMsg{"esc"}));
  settle(m, m.Update(tui::KeyMsg{"esc"}));
  ASSERT_EQ(draftFiles(home_.DraftsDir()).size(), 1u);
  EXPECT_EQ(slurp(files[0]), before);
}

}  // namespace
}  // namespace zelvo::ui
