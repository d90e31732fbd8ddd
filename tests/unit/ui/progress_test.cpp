// No status line stays on a progress text once its operation has failed: the
// failure replaces it, on every screen that shows one.
#include "ui/progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/app.h"
#include "ui/compose.h"
#include "ui/decrypt.h"
#include "ui/editor.h"
#include "ui/inbox.h"
#include "ui/message.h"
#include "ui/settings.h"
#include "ui/thread.h"
#include "ui/unlock.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::FileSourceConfig;
using testing::TokensWith;

// A phrase can only be found reliably once zone marks and colour codes are gone, since either
// could fall in the middle of it.
std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

// Sends one key message per byte, so the text must be ASCII: a longer UTF-8 character would arrive
// in pieces.
void type(composeModel& m, const std::string& text) {
  for (const char c : text) m.Update(tui::KeyMsg{std::string(1, c)});
}

// Each case starts an operation the way the user does and returns the
// screen's frame once the operation's failure has arrived.
struct Case {
  const char* name;
  const char* progress;  // what the screen says while it runs
  // Called twice for a case, first with fail false and then true. Each call builds its own model,
  // so the two runs share nothing but the session.
  std::function<std::string(const std::shared_ptr<Session>&, bool fail)> run;
};

TEST(ProgressTest, AFailureReplacesTheProgressText) {
  testing::TempConfigHome home;
  const Error failure("network: connection refused");
  // The commands returned by Update are dropped, so no lookup, send or load really runs; the
  // failure is handed in as a message instead. Its tag is read from the model after the operation
  // has begun, so that it matches the origin the screen holds at that point. The lambdas capture
  // by reference, so failure has to outlive this vector.
  const std::vector<Case> cases = {
      {"compose: lookup", "looking up key\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         composeModel m = newComposeModel(s, "", "");
         m.SetSize(80, 24);
         type(m, "ABCD1234");
         m.Update(tui::KeyMsg{"ctrl+l"});
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"compose: send", "encrypting & sending\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         composeModel m = newComposeModel(s, "", "");
         m.SetSize(80, 24);
         // Set by hand, so that ctrl+s starts the send without a recipient lookup before it.
         m.readyToSend = true;
         m.Update(tui::KeyMsg{"ctrl+s"});
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"compose: reply key", "loading reply key\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         // Given a sender hash, the new model already shows that it is loading the reply key, so
         // no key press is needed.
         composeModel m = newComposeModel(s, std::string(64, 'a'));
         m.SetSize(80, 24);
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"compose: accepting a changed key", "accepting the new key\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         composeModel m = newComposeModel(s, std::string(64, 'a'));
         m.SetSize(80, 24);
         // The changed key must be on the screen before ctrl+t has something to accept. The loaded
         // fingerprint is forty B's and the one it differs from forty C's. This message is matched
         // by the generation number, not by the tag.
         m.Update(replyKeyLoadedMsg{{std::string(40, 'B'), "key"},
                                    m.origin.gen,
                                    config::PinOutcome::kChanged,
                                    std::string(40, 'C')});
         m.Update(tui::KeyMsg{"ctrl+t"});
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"compose: the editor", "writing in your editor\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         composeModel m = newComposeModel(s, std::string(64, 'a'));
         m.SetSize(80, 24);
         (void)m.Update(tui::KeyMsg{"ctrl+o"});  // the editor itself is not run
         // The editor reports its failure inside its own done message, with the generation number,
         // rather than through errMsg.
         if (fail) m.Update(editorDoneMsg{m.origin.gen, {}, {}, failure});
         return m.View();
       }},
      {"inbox: listing", "loading threads\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         inboxModel m = newInboxModel(s);
         m.SetSize(80, 24);
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"thread: listing", "loading\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         threadModel m = newThreadModel(s, std::string(64, 'a'));
         m.SetSize(80, 24);
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"message: fetch", "fetching & decrypting\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         messageModel m = newMessageModel(s, "m-1", std::string(64, 'a'));
         m.SetSize(80, 24);
         (void)m.Init();  // takes the load's origin; the load itself is not run
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"paste-decrypt", "decrypting\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         decryptModel m = newDecryptModel(s);
         m.SetSize(80, 24);
         // The header line alone is enough, since the decryption is never run on it.
         m.Update(tui::PasteMsg{"-----BEGIN PGP MESSAGE-----"});
         m.Update(tui::KeyMsg{"ctrl+d"});
         if (fail) {
           m.Update(errMsg{failure, m.origin.tag});
         } else {
           m.busy = false;  // the text alone, not the spinner's line
         }
         return m.View();
       }},
      {"settings: key generation", "generating OpenPGP key\u2026",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         settingsModel m = newSettingsModel(s);
         m.SetSize(100, 60);
         // The start message has to come first, so that ctrl+n reaches a screen that has its
         // configuration. The default gpgKeysMsg lists no keys.
         m.Update(settingsStartMsg{FileSourceConfig(), true, "/cfg", gpgKeysMsg{}});
         m.Update(tui::KeyMsg{"ctrl+n"});
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"unlock: key generation", "generating",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         unlockModel m = newUnlockModel(s);
         m.SetSize(100, 40);
         unlockStartMsg start;
         // The screen is started with gpg as the source and found, but with an empty key list; "n"
         // then asks for a new key.
         start.source = "gpg";
         start.gpgFound = true;
         start.outcome = gpgKeysMsg{};
         m.Update(start);
         m.Update(tui::KeyMsg{"n"});
         if (fail) m.Update(errMsg{failure, m.origin.tag});
         return m.View();
       }},
      {"unlock: the claim of a new key", "claiming & verifying",
       [&](const std::shared_ptr<Session>& s, bool fail) {
         // This case goes through the root model, which receives the generated key and shows the
         // claim that follows. The failure is sent without a tag, unlike in the cases for single
         // screens.
         Model root(s);
         root.Update(tui::WindowSizeMsg{100, 40});
         crypto::SecretKeyInfo key;
         key.Fingerprint = "0123456789ABCDEF0123456789ABCDEF01234567";
         root.Update(gpgKeyGeneratedMsg{key});
         if (fail) root.Update(errMsg{Error("check account key: " + failure.Message())});
         return root.View();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case keeps one screen's changes from reaching the next.
    const auto session = std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));
    const std::string running = plain(c.run(session, false));
    // Without this check the next search could pass for the wrong reason: a misspelt progress text
    // would also be missing from the failed frame.
    EXPECT_NE(running.find(c.progress), std::string::npos) << "while it runs\n" << running;
    const std::string failed = plain(c.run(session, true));
    // The whole frame is searched, not just the status line, so the progress text must be specific
    // enough not to occur in a title or hint.
    EXPECT_EQ(failed.find(c.progress), std::string::npos) << failed;
    EXPECT_NE(failed.find("connection refused"), std::string::npos) << failed;
  }
}

// Only a trailing ellipsis marks progress: "… and more" begins with one and is kept, as are
// finished reports and the empty string.
TEST(ProgressTest, OnlyATextEndingInAnEllipsisIsProgress) {
  std::string status = "looking up key\u2026";
  DropProgress(status);
  EXPECT_EQ(status, "");
  for (const char* kept : {"sent \u00b7 m_1", "", "\u2026 and more", "cleared"}) {
    status = kept;
    DropProgress(status);
    EXPECT_EQ(status, kept);
  }
}

}  // namespace
}  // namespace zelvo::ui
