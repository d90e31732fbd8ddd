#include "ui/compose.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "config/drafts.h"
#include "crypto/fingerprint.h"
#include "fixture.h"
#include "standin/pgp.h"
#include "tui/color.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/drafts.h"
#include "ui/msgs.h"
#include "ui_fixture.h"
#include "util/text.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

// Stands for a sender's hash. A screen built with a hash is a reply to that sender; one built with
// an empty string is a new message.
const std::string kHash(64, 'a');

tui::KeyMsg key(const std::string& name) { return tui::KeyMsg{name}; }

// A recipient key made once for the file (quick Curve25519 keys).
const standin::pgp::KeyPair& recipient() {
  // Filled on the first call and shared by all later ones. If the key cannot be made the pair
  // stays empty, which the 40-character check in SetUp turns into a test failure.
  static const standin::pgp::KeyPair pair = [] {
    auto p = standin::pgp::GenerateKeyPair("Recipient <recipient@example.invalid>");
    return p ? *p : standin::pgp::KeyPair{};
  }();
  return pair;
}

crypto::RecipientKey recipientKey() {
  return {recipient().fingerprint, recipient().public_armored};
}

// The messages of a command's batch, each entry run once.
std::vector<tui::Msg> runBatch(const tui::Cmd& cmd) {
  const tui::Msg m = RunCmd(cmd);
  const auto* batch = As<tui::BatchMsg>(m);
  // A command that yields no batch counts as a batch of one, so callers can search the result in
  // the same way.
  if (batch == nullptr) return {m};
  std::vector<tui::Msg> out;
  for (const tui::Cmd& c : batch->cmds) out.push_back(RunCmd(c));
  return out;
}

// Gives the first message of type T, or null if there is none. The pointer leads into msgs, so the
// caller has to keep the vector alive while using it.
template <typename T>
const T* findIn(const std::vector<tui::Msg>& msgs) {
  for (const tui::Msg& m : msgs) {
    if (const T* t = As<T>(m)) return t;
  }
  return nullptr;
}

// The screen as text, without colours.
std::string screenText(const composeModel& m) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  // Scan takes the zone marks out of the text and notes where each zone lies, which click()
  // depends on.
  return tui::StripAnsi(tui::zone::Scan(m.View()));
}

// A key command's outcome without the contacts snapshot it may come with.
tui::Msg outcome(const tui::Msg& msg) {
  // A message of any other type passes through unchanged, so a test need not know whether a
  // contacts read came along.
  const auto* c = As<contactsMsg>(msg);
  return c != nullptr ? c->then : msg;
}

// Screens on a session whose service does not exist: nothing here reaches it,
// except where a test runs a request and expects the network error.
class ComposeModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a usable shared key most tests would fail in confusing ways, so the setup stops
    // here.
    ASSERT_EQ(recipient().fingerprint.size(), 40u);
    session_ = std::make_shared<Session>(FileSourceConfig("http://127.0.0.1:9"), std::nullopt);
  }

  // Builds a screen of a given size. Init is not run, so the first load of a reply key or draft
  // happens only in a test that calls it.
  composeModel make(const std::string& hash = "", int w = 80, int h = 24) {
    composeModel m = newComposeModel(session_, hash);
    m.SetSize(w, h);
    // Steady cursors: no blink timer among the commands the tests run.
    (void)m.fpInput.SetCursorMode(tui::CursorMode::kStatic);
    (void)m.body.SetCursorMode(tui::CursorMode::kStatic);
    return m;
  }
  // Makes the screen ready with the answer a request would have brought, so no request runs. A new
  // message takes publicKeyLoadedMsg and a reply takes replyKeyLoadedMsg; the gen has to be the
  // model's own.
  composeModel ready(const std::string& hash = "") {
    composeModel m = make(hash);
    if (hash.empty()) {
      m.Update(publicKeyLoadedMsg{recipientKey(), m.origin.gen});
    } else {
      m.Update(replyKeyLoadedMsg{recipientKey(), m.origin.gen});
    }
    return m;
  }
  // Sends one key for each byte, so the text must be ASCII: a character of several bytes would
  // arrive in pieces. The commands Update returns are dropped.
  static void type(composeModel& m, const std::string& text) {
    for (char c : text) m.Update(key(std::string(1, c)));
  }
  static std::string view(const composeModel& m) { return screenText(m); }
  // Makes a left-button release on the zone's first cell. The model has to be drawn with view()
  // beforehand; an unknown zone fails the test and gives a blank event.
  static tui::MouseMsg click(const std::string& zone) {
    const auto b = tui::zone::Get(zone);
    EXPECT_TRUE(b.has_value()) << zone;
    if (!b) return {};
    return tui::MouseMsg{b->x0, b->y0, tui::MouseButton::Left, tui::MouseAction::Release};
  }
  // Runs the command and gives its error text. The placeholder covers every other result, so
  // comparing it with an expected error fails with something readable.
  static std::string errorOf(const tui::Cmd& cmd) {
    const tui::Msg msg = RunCmd(cmd);
    const auto* e = As<errMsg>(msg);
    return e != nullptr ? e->Error() : "<no error>";
  }

  // Declared ahead of the session so that it is set up first and destroyed last.
  TempConfigHome home_;
  std::shared_ptr<Session> session_;
};

TEST_F(ComposeModelTest, SizesFollowTheTerminal) {
  struct Case {
    int w, h, fp, body_w, body_h;
  };
  // From 40 columns on, the field is w - 12 wide and the body w - 8: 80 gives 68 and 72. At 20
  // columns that would be 8 and 12, but 24 and 30 are expected, wider than the terminal. The body
  // height is h - 17 for 24 and 50 rows (7 and 33), while 10 and 12 rows still leave 1 and 2, and
  // 140 rows give 99 rather than 123.
  for (const Case c : {Case{20, 10, 24, 30, 1}, Case{40, 12, 28, 32, 2}, Case{80, 24, 68, 72, 7},
                       Case{160, 50, 148, 152, 33}, Case{200, 140, 188, 192, 99}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const composeModel m = make("", c.w, c.h);
    EXPECT_EQ(m.fpInput.Width(), c.fp);
    EXPECT_EQ(m.body.Width(), c.body_w);
    EXPECT_EQ(m.body.Height(), c.body_h);
  }
}

TEST_F(ComposeModelTest, NewMessageAndReplyStartDifferently) {
  composeModel fresh = make();
  EXPECT_FALSE(fresh.replyMode);
  // Focus 0 is the fingerprint field and 1 is the body. A reply starts at 1, since its recipient
  // is settled by the thread.
  EXPECT_EQ(fresh.focus, 0);
  EXPECT_TRUE(fresh.fpInput.Focused());
  EXPECT_FALSE(fresh.body.Focused());
  EXPECT_EQ(fresh.status, "");
  // The cursor blinks, and a draft of a message to nobody yet is looked for.
  const std::vector<tui::Msg> start = runBatch(fresh.Init());
  EXPECT_NE(findIn<tui::InitialBlinkMsg>(start), nullptr);
  ASSERT_NE(findIn<draftLoadedMsg>(start), nullptr);
  EXPECT_EQ(findIn<draftLoadedMsg>(start)->slot, config::DraftSlotNew());

  composeModel reply = make(kHash);
  EXPECT_TRUE(reply.replyMode);
  EXPECT_EQ(reply.focus, 1);
  EXPECT_TRUE(reply.body.Focused());
  EXPECT_EQ(reply.status, "loading reply key\u2026");
  // The reply key is asked for at once (the service is not there), and the
  // sender's draft looked for.
  const std::vector<tui::Msg> replyStart = runBatch(reply.Init());
  ASSERT_NE(findIn<draftLoadedMsg>(replyStart), nullptr);
  EXPECT_EQ(findIn<draftLoadedMsg>(replyStart)->slot, config::DraftSlotReply(kHash));
  const auto* e = findIn<errMsg>(replyStart);
  ASSERT_NE(e, nullptr);
  // The error carries the tag of the screen that asked; Update uses it to tell its own errors from
  // those of another screen.
  EXPECT_EQ(e->origin, reply.origin.tag);
  EXPECT_TRUE(HasPrefix(e->Error(), "network: ")) << e->Error();
}

// Every printable key is typed, "q" included, whichever field has the
// keyboard; tab moves the keyboard between the fields.
TEST_F(ComposeModelTest, LettersAreTypedAndTabMovesTheFocus) {
  composeModel m = make();
  // The command of each key is run as well, because a quit would show only in the message it
  // yields.
  for (const char* k : {"q", "Q"}) EXPECT_EQ(As<tui::QuitMsg>(RunCmd(m.Update(key(k)))), nullptr);
  EXPECT_EQ(m.fpInput.Value(), "qQ");
  m.Update(key("tab"));
  EXPECT_EQ(m.focus, 1);
  EXPECT_TRUE(m.body.Focused());
  EXPECT_FALSE(m.fpInput.Focused());
  type(m, "quiet q");
  EXPECT_EQ(m.body.Value(), "quiet q");
  EXPECT_EQ(m.fpInput.Value(), "qQ");
  m.Update(key("shift+tab"));
  EXPECT_EQ(m.focus, 0);
  EXPECT_TRUE(m.fpInput.Focused());
  // With two fields, two tabs lead back to where the keyboard was.
  m.Update(key("tab"));
  m.Update(key("tab"));
  EXPECT_EQ(m.focus, 0);

  const std::string v = view(m);
  // Since "q" is text here, the help line must offer ctrl+c as the way out and must not promise
  // that "q" quits.
  EXPECT_NE(v.find("^c quit"), std::string::npos) << v;
  EXPECT_EQ(v.find("q quit"), std::string::npos) << v;
}

TEST_F(ComposeModelTest, TabCompletesAContactsNameToItsFingerprint) {
  config::Contacts c;
  // The completion needs both records: the name to match what was typed, and the observed key to
  // supply the fingerprint that replaces it.
  c.ObserveReplyKey(kHash, recipient().fingerprint, Time::FromUnix(1));
  c.SetName(kHash, "Ada Lovelace", Time::FromUnix(1));
  // This name begins with "ad" too, but no key is known for it, so it must neither be picked nor
  // make the match ambiguous.
  c.SetName(std::string(64, 'b'), "Adam (no key yet)", Time::FromUnix(1));
  composeModel m = make();
  m.contacts = std::make_shared<const ContactsSnapshot>(std::move(c), std::nullopt, true);
  // Case does not matter: "aD" finds "Ada Lovelace".
  type(m, "aD");
  m.Update(key("tab"));
  EXPECT_EQ(m.fpInput.Value(), recipient().fingerprint);
  EXPECT_EQ(m.focus, 0) << "the keyboard stays for ctrl+l";
  // A fingerprint, or a name nobody has, moves the focus as tab always does.
  m.Update(key("tab"));
  EXPECT_EQ(m.focus, 1);
  composeModel other = make();
  other.contacts = m.contacts;
  type(other, "zed");
  other.Update(key("tab"));
  EXPECT_EQ(other.focus, 1);
  EXPECT_EQ(other.fpInput.Value(), "zed");
}

// One key has three outcomes. Without a recipient key a new message starts a lookup and a reply
// only shows an error; with a key, either one sends.
TEST_F(ComposeModelTest, CtrlSDependsOnReadiness) {
  {
    SCOPED_TRACE("new message without a key: looks the key up");
    composeModel m = make();
    // An old error is planted to show that a new attempt clears it.
    m.err = "old";
    const tui::Cmd cmd = m.Update(key("ctrl+s"));
    EXPECT_EQ(m.status, "looking up key\u2026");
    EXPECT_EQ(m.err, "");
    // The field is empty, so the command fails on its own check and gives no network error.
    EXPECT_EQ(errorOf(cmd), "fingerprint must be 40 hex characters");
  }
  {
    SCOPED_TRACE("reply without a key: nothing starts");
    composeModel m = make(kHash);
    // An empty command means that nothing is left to run; the loading status stays, as the reply
    // key may still arrive.
    EXPECT_FALSE(m.Update(key("ctrl+s")));
    EXPECT_EQ(m.err, "reply key not loaded yet");
    EXPECT_EQ(m.status, "loading reply key\u2026");
  }
  for (const std::string& hash : {std::string(), kHash}) {
    SCOPED_TRACE(hash.empty() ? "ready new message" : "ready reply");
    composeModel m = ready(hash);
    m.err = "old";
    const tui::Cmd cmd = m.Update(key("ctrl+s"));
    EXPECT_EQ(m.status, "encrypting & sending\u2026");
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(errorOf(cmd), "message body is empty");
    // While a send is on its way a second press starts no second one.
    EXPECT_FALSE(m.Update(key("ctrl+s")));
    // errorOf kept the command's result to itself, so the screen still waits for an answer. Only
    // this message, with the screen's own tag, ends the wait and lets ctrl+s work again.
    m.Update(errMsg{Error("message body is empty"), m.origin.tag});
    EXPECT_TRUE(m.Update(key("ctrl+s"))) << "after the answer it may try again";
  }
}

TEST_F(ComposeModelTest, CtrlLLooksUpOnlyForANewMessage) {
  composeModel m = make();
  // Unlike ctrl+s, ctrl+l leaves an earlier error standing; a key answer clears it later.
  m.err = "fingerprint must be 40 hex characters";
  const tui::Cmd cmd = m.Update(key("ctrl+l"));
  EXPECT_EQ(m.status, "looking up key\u2026");
  EXPECT_EQ(m.err, "fingerprint must be 40 hex characters") << "the banner stays";
  EXPECT_EQ(errorOf(cmd), "fingerprint must be 40 hex characters");

  composeModel reply = make(kHash);
  reply.Update(key("ctrl+l"));
  EXPECT_EQ(reply.status, "loading reply key\u2026");
  // The body has the keyboard in a reply, so this also shows that the ignored key was not typed
  // into it.
  EXPECT_EQ(reply.body.Value(), "");
}

// The send command's checks, in their order: empty body, missing key, the
// byte limit, then the encryption.
TEST_F(ComposeModelTest, SendChecksInOrder) {
  struct Case {
    const char* name;
    std::string body;
    bool key;
    std::string want;  // the error, or its start for encryption errors
  };
  const std::string wide(131072, 'x');
  std::string accents;
  // 65537 characters of 2 bytes make 131074 bytes, 2 more than 128 * 1024 = 131072. The area
  // limits characters, not bytes, so it holds them all and the send command has to catch the
  // excess.
  for (int i = 0; i < 65537; ++i) accents += "\u00e9";  // 2 bytes each
  // The first row lacks both body and key, which shows that the body is checked first. The second
  // counts no-break and ideographic spaces as white space, so a loaded key does not help it.
  const std::vector<Case> cases = {
      {"empty, no key", "", false, "message body is empty"},
      {"white space only, key loaded", " \n \u00a0\u3000 ", true, "message body is empty"},
      {"text, no key", "hello", false, "recipient public key not loaded"},
      {"128 KiB of multi-byte text", accents, true,
       "message body is 2 bytes over the 128 KiB limit"},
      {"a key that is no key", "hello", true, "invalid recipient public key: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    composeModel m = make();
    m.body.SetValue(c.body);
    ASSERT_EQ(m.body.Value(), c.body) << "the area holds the whole body";
    if (c.key) {
      m.Update(publicKeyLoadedMsg{recipientKey(), m.origin.gen});
      // The armor is spoiled after the key answer was taken. The screen still counts as ready, and
      // the error can come only from the encryption step.
      if (c.want.rfind("invalid", 0) == 0) m.pubKeyArmor = "not a key";
    }
    // send() is called directly, because ctrl+s on a new message without a key would start a
    // lookup and never reach these checks.
    const std::string got = errorOf(m.send());
    EXPECT_TRUE(HasPrefix(got, c.want)) << got;
  }
  // Exactly the limit in one-byte characters is no error of the screen's own.
  composeModel m = ready();
  m.body.SetValue(wide);
  EXPECT_EQ(composeBytesOver(m.body.Bytes()), 0u);
  EXPECT_EQ(m.body.Length(), 131072u);
  // ready() left the keyboard in the body, so this key goes to an area that is already full.
  m.Update(key("x"));
  EXPECT_EQ(m.body.Length(), 131072u) << "the area takes no more";
}

TEST_F(ComposeModelTest, TheViewSaysHowFarABodyIsOverTheLimit) {
  composeModel m = ready();
  std::string accents;
  // 65636 * 2 = 131272 bytes, which is 200 more than 131072.
  for (int i = 0; i < 65636; ++i) accents += "\u00e9";
  m.body.SetValue(accents);
  EXPECT_NE(view(m).find("200 bytes over 128 KiB"), std::string::npos) << view(m);
  m.body.SetValue("short");
  EXPECT_EQ(view(m).find("bytes over"), std::string::npos);
}

TEST_F(ComposeModelTest, KeyAnswersMakeTheScreenReady) {
  composeModel m = make();
  m.err = "fingerprint must be 40 hex characters";
  m.Update(publicKeyLoadedMsg{recipientKey(), m.origin.gen});
  EXPECT_TRUE(m.readyToSend);
  EXPECT_EQ(m.fingerprint, recipient().fingerprint);
  EXPECT_EQ(m.pubKeyArmor, recipient().public_armored);
  // Position 32 of a 40-character fingerprint leaves its last 8 characters, the short form shown
  // in the status and beside the buttons.
  EXPECT_EQ(m.status, "public key loaded \u00b7 " + recipient().fingerprint.substr(32));
  EXPECT_EQ(m.err, "");
  // The answer moves the keyboard on to the body, so the user can start typing without a tab.
  EXPECT_EQ(m.focus, 1);
  EXPECT_TRUE(m.body.Focused());
  EXPECT_FALSE(m.fpInput.Focused());
  EXPECT_NE(view(m).find("key\u25cf " + recipient().fingerprint.substr(32)), std::string::npos);

  composeModel reply = make(kHash);
  reply.Update(replyKeyLoadedMsg{recipientKey(), reply.origin.gen});
  EXPECT_TRUE(reply.readyToSend);
  // A reply has no typed fingerprint, so the answer fills the field and the view can show whom the
  // message goes to.
  EXPECT_EQ(reply.fpInput.Value(), recipient().fingerprint);
  EXPECT_EQ(reply.status, "reply key ready \u00b7 " + recipient().fingerprint.substr(32));
  EXPECT_EQ(reply.focus, 1);
  const std::string v = view(reply);
  EXPECT_NE(v.find(recipient().fingerprint), std::string::npos) << v;
  EXPECT_NE(v.find("ZELVO   reply"), std::string::npos) << v;

  // Answers for another compose screen are not this one's.
  composeModel other = make();
  // All three messages are ignored: the first two carry another gen and the error carries another
  // tag. Otherwise a late answer to a closed screen could change the recipient or status of this
  // one.
  other.Update(publicKeyLoadedMsg{recipientKey(), other.origin.gen + 1000});
  other.Update(sendDoneMsg{"m_1", other.origin.gen + 1000});
  other.Update(errMsg{Error("late"), "compose#0"});
  EXPECT_FALSE(other.readyToSend);
  EXPECT_EQ(other.status, "");
  EXPECT_EQ(other.err, "");
  EXPECT_NE(view(other).find("key\u25cb not loaded"), std::string::npos);
}

// A failed send says why, no longer that it is sending, and keeps the draft.
// The box with the keyboard is marked, so "tab" is never a guess; and the
// fingerprint field says what it cuts rather than cut in silence.
TEST_F(ComposeModelTest, TheFocusedBoxIsMarkedAndACutIsSaid) {
  composeModel m = make();
  // Both titles are checked each time, since a mark on both boxes would say as little as none.
  EXPECT_NE(view(m).find("\u25b8 recipient fingerprint"), std::string::npos) << view(m);
  EXPECT_EQ(view(m).find("\u25b8 plaintext"), std::string::npos) << view(m);
  m.Update(key("tab"));
  EXPECT_NE(view(m).find("\u25b8 plaintext"), std::string::npos) << view(m);
  EXPECT_EQ(view(m).find("\u25b8 recipient fingerprint"), std::string::npos) << view(m);

  m.Update(key("shift+tab"));
  // The field holds 64 characters. The first paste of 40 fits; the next 30 would make 70, so 6 are
  // cut and the status says so.
  m.Update(tui::PasteMsg{std::string(40, 'A')});
  EXPECT_EQ(m.status, "") << "all of it fits";
  m.Update(tui::PasteMsg{std::string(30, 'B')});
  EXPECT_EQ(m.fpInput.Value().size(), 64u);
  EXPECT_EQ(m.status, "the fingerprint field takes 64 characters: the rest was cut");
}

TEST_F(ComposeModelTest, ErrorsReplaceTheProgressAndKeepTheDraft) {
  composeModel m = ready();
  type(m, "draft");
  m.Update(key("ctrl+s"));
  // The service's text holds an escape sequence that would erase the display. The banner drops the
  // escape byte and keeps the printable rest, "[2J".
  m.Update(errMsg{Error("503: unavailable\x1b[2J"), m.origin.tag});
  EXPECT_EQ(m.err, "503: unavailable[2J");
  EXPECT_EQ(m.status, "");
  EXPECT_EQ(m.body.Value(), "draft");
  // The key stays loaded after a failure, so the next ctrl+s sends again instead of looking the
  // key up.
  EXPECT_TRUE(m.readyToSend);
}

TEST_F(ComposeModelTest, ASendLeavesForTheInboxOrTheThread) {
  composeModel fresh = ready();
  const tui::Msg to_inbox = RunCmd(fresh.Update(sendDoneMsg{"m_1", fresh.origin.gen}));
  ASSERT_NE(As<navigateMsg>(to_inbox), nullptr);
  EXPECT_EQ(As<navigateMsg>(to_inbox)->screen, ScreenInbox);

  // A reply returns to its thread, so the message has to carry the hash the screen was opened
  // with.
  composeModel reply = ready(kHash);
  const tui::Msg to_thread = RunCmd(reply.Update(sendDoneMsg{"m_2", reply.origin.gen}));
  ASSERT_NE(As<openThreadMsg>(to_thread), nullptr);
  EXPECT_EQ(As<openThreadMsg>(to_thread)->senderHash, kHash);
}

// The outcome names the size sent, the user's name for the recipient where
// there is one (and only a clean one), and the key's short fingerprint.
TEST_F(ComposeModelTest, ASendSaysWhatWentToWhom) {
  const std::string shortFp = crypto::ShortFingerprint(recipient().fingerprint);
  config::Contacts named;
  // Ties the name to the fingerprint as well as to the hash. A new message has no sender hash and
  // can find the name only through the key.
  named.ObserveReplyKey(kHash, recipient().fingerprint, Time::FromUnix(1));
  named.SetName(kHash, "Ada\x1b[2J", Time::FromUnix(1));
  const auto withName =
      std::make_shared<const ContactsSnapshot>(std::move(named), std::nullopt, true);
  // An empty snapshot means that contacts were read and nobody is named; a null pointer means that
  // none were read yet. Both leave the name out of the outcome.
  const auto nobody = std::make_shared<const ContactsSnapshot>();
  // Sizes below 1024 are given in bytes, larger ones in KiB with one decimal: 1229 / 1024 is about
  // 1.2 and 2048 / 1024 is 2.0.
  const struct {
    const char* name;
    std::string hash;
    ContactsPtr contacts;
    size_t bytes;
    std::string want;
  } cases[] = {
      {"reply to a named sender", kHash, withName, 1229,
       "sent \u00b7 1.2 KiB to Ada[2J \u00b7 " + shortFp},
      {"new message to a named key", "", withName, 900,
       "sent \u00b7 900 B to Ada[2J \u00b7 " + shortFp},
      {"nobody named", kHash, nobody, 2048, "sent \u00b7 2.0 KiB \u00b7 " + shortFp},
      {"no contacts read yet", "", nullptr, 10, "sent \u00b7 10 B \u00b7 " + shortFp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    composeModel m = ready(c.hash);
    m.contacts = c.contacts;
    m.Update(sendDoneMsg{"m_1", m.origin.gen, c.bytes, recipient().fingerprint});
    EXPECT_EQ(m.outcome, c.want);
    EXPECT_EQ(m.status, c.want);
  }
}

// "esc" and cancel leave at once without a draft; over a draft the first asks
// and the second leaves, and anything typed in between takes the question back.
TEST_F(ComposeModelTest, LeavingAskedOnceOverADraft) {
  auto esc = [](composeModel& m) { return m.Update(key("esc")); };
  auto cancel = [](composeModel& m) {
    // Zones are looked up by name alone, without a model, so this screen is drawn right before the
    // click; otherwise the position could be that of a screen drawn earlier.
    view(m);
    return m.Update(click("compose-cancel"));
  };
  // The same steps run for both ways of leaving, which must behave alike.
  for (const auto& [name, leave] :
       std::vector<std::pair<std::string, std::function<tui::Cmd(composeModel&)>>>{
           {"esc", esc}, {"cancel", cancel}}) {
    SCOPED_TRACE(name);
    composeModel empty = make();
    EXPECT_NE(As<navigateMsg>(RunCmd(leave(empty))), nullptr);

    composeModel m = ready(kHash);
    m.Update(tui::PasteMsg{"my draft"});
    EXPECT_FALSE(leave(m));
    EXPECT_EQ(m.status, "unsent draft \u2014 esc again to discard it");
    // Typing takes the question back: the earlier status returns, the character lands in the
    // draft, and the next attempt to leave asks again instead of leaving.
    m.Update(key("!"));
    EXPECT_EQ(m.status, "reply key ready \u00b7 " + recipient().fingerprint.substr(32));
    EXPECT_EQ(m.body.Value(), "my draft!");
    EXPECT_FALSE(leave(m));
    const tui::Msg out = RunCmd(leave(m));
    ASSERT_NE(As<openThreadMsg>(out), nullptr);
    EXPECT_EQ(As<openThreadMsg>(out)->senderHash, kHash);
  }
}

// The buttons do less than the keys. Without a recipient key, send reports an error where ctrl+s
// would start a lookup, and neither send nor lookup shows a progress status.
TEST_F(ComposeModelTest, Clicks) {
  {
    SCOPED_TRACE("send with a body and no key");
    composeModel m = make();
    m.body.SetValue("hello");
    m.err = "old";
    // Drawn after the body and error are set, so the zones match the layout that is clicked; a
    // banner may move the buttons.
    view(m);
    const tui::Cmd cmd = m.Update(click("compose-send"));
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(m.status, "") << "a click changes no status";
    EXPECT_EQ(errorOf(cmd), "recipient public key not loaded");
  }
  {
    SCOPED_TRACE("send with an empty body and a key");
    composeModel m = ready();
    view(m);
    EXPECT_EQ(errorOf(m.Update(click("compose-send"))), "message body is empty");
  }
  {
    SCOPED_TRACE("lookup");
    composeModel m = make();
    view(m);
    EXPECT_EQ(errorOf(m.Update(click("compose-lookup"))), "fingerprint must be 40 hex characters");
    EXPECT_EQ(m.status, "");
  }
  {
    SCOPED_TRACE("lookup in reply mode does nothing");
    composeModel m = make(kHash);
    view(m);
    // click() fails on an unknown zone, so this also shows that the lookup button is still drawn
    // in a reply, though it starts nothing.
    EXPECT_FALSE(m.Update(click("compose-lookup")));
  }
  {
    SCOPED_TRACE("a click on a field gives it the keyboard");
    composeModel m = make();
    view(m);
    m.Update(click("compose-body"));
    EXPECT_EQ(m.focus, 1);
    m.Update(click("compose-fp"));
    EXPECT_EQ(m.focus, 0);
    EXPECT_TRUE(m.fpInput.Focused());
  }
}

// A bracketed paste is text, whatever it holds: none of it acts as a key.
TEST_F(ComposeModelTest, PastesArriveWhole) {
  composeModel m = make();
  // The field drops the line feed and keeps the spaces. Ten groups of four, nine gaps and the
  // leading space make 50 characters, within the limit of 64.
  m.Update(tui::PasteMsg{" 21a3 1f6d 5f85 5fd4 e9eb c19e e149 eceb c2ca 0023\n"});
  EXPECT_EQ(m.fpInput.Value(), " 21a3 1f6d 5f85 5fd4 e9eb c19e e149 eceb c2ca 0023");
  EXPECT_EQ(m.focus, 0);
  m.Update(key("tab"));
  // Grows by 48 bytes a line until it has at least 131072 - 64 = 131008. It therefore ends just
  // below the body's limit, and nothing may be cut.
  std::string big;
  while (big.size() < 131072 - 64) big += "q line of a long paste, esc and ctrl+s included\n";
  const tui::Cmd cmd = m.Update(tui::PasteMsg{big});
  EXPECT_EQ(As<tui::QuitMsg>(RunCmd(cmd)), nullptr);
  EXPECT_EQ(m.focus, 1);
  EXPECT_EQ(m.body.Value(), big);
  EXPECT_EQ(m.status, "");
}

// The layout fits the terminal it was sized for, a one-line error included.
TEST_F(ComposeModelTest, FitsTheTerminal) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{80, 24}, {160, 50}, {100, 30}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    composeModel m = make("", w, h);
    // The same screen is drawn without and with an error. The banner's extra row must not push the
    // help line or the buttons out of the terminal.
    for (const std::string& err :
         {std::string(), std::string("fingerprint must be 40 hex characters")}) {
      m.err = err;
      const std::string v = view(m);
      EXPECT_LE(tui::Height(v), h) << v;
      EXPECT_LE(tui::Width(v), w) << v;
      EXPECT_NE(v.find("^s send"), std::string::npos);
      EXPECT_NE(v.find("[ send ] [ lookup ] [ cancel ]  key\u25cb not loaded"), std::string::npos)
          << v;
    }
  }
}

// The whole road against the stand-in: look up a contact's key, send, and
// the contact reads exactly what was typed; a failing service keeps the draft.
class ComposeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tokens_ = standin_.Login();
    session_ = std::make_shared<Session>(FileSourceConfig(standin_.url()),
                                         TokensWith(tokens_.access, tokens_.refresh));
    const Json senders = standin_.service().AdminSenders().body["senders"];
    for (const auto& s : senders) {
      if (s["slug"] == "echo") echo_fp_ = s["fingerprint"].get<std::string>();
    }
    ASSERT_EQ(echo_fp_.size(), 40u);
  }

  // What the echo contact received, decrypted with its own key.
  std::vector<std::string> received() {
    std::vector<std::string> out;
    const standin::Reply reply = standin_.service().AdminReceived("echo");
    for (const auto& m : reply.body["messages"]) {
      // A message that the contact could not open has no plaintext string. It gets a placeholder,
      // so a message encrypted to the wrong key shows up in comparisons instead of going
      // unnoticed.
      out.push_back(m["plaintext"].is_string() ? m["plaintext"].get<std::string>()
                                               : "<undecryptable>");
    }
    return out;
  }

  TempConfigHome home_;
  // Outlives the session, which is declared further down and so destroyed first.
  standin::testing::Standin standin_;
  standin::testing::Tokens tokens_;
  std::shared_ptr<Session> session_;
  std::string echo_fp_;
};

TEST_F(ComposeServiceTest, SendsOnlyCiphertextThatTheRecipientReads) {
  composeModel m = newComposeModel(session_, "");
  m.SetSize(80, 24);
  // Half of the fingerprint is lowered and a space is put in the middle; the lookup must still end
  // up with the form the service lists.
  m.Update(tui::PasteMsg{ToLowerASCII(echo_fp_.substr(0, 20)) + " " + echo_fp_.substr(20)});
  const tui::Msg key_msg = outcome(RunCmd(m.Update(tui::KeyMsg{"ctrl+l"})));
  ASSERT_NE(As<publicKeyLoadedMsg>(key_msg), nullptr)
      << (As<errMsg>(key_msg) ? As<errMsg>(key_msg)->Error() : "");
  m.Update(key_msg);
  ASSERT_TRUE(m.readyToSend);
  EXPECT_EQ(m.fingerprint, echo_fp_);

  // The key answer moved the keyboard to the body, so the paste lands there. The blank line, the
  // indent and the final line feed must all reach the contact unchanged.
  const std::string body = "quick question \u2014 **q** and \u00e9\n\n  indented\n";
  m.Update(tui::PasteMsg{body});
  standin::FaultRule down;
  down.method = "POST";
  down.path = "/api/messages";
  down.status = 503;
  down.error = "down for a moment";
  // The fault is used up by one request: the first send gets the 503 and the second goes through
  // without any change to the rule.
  down.count = 1;
  standin_.faults().Add(down);

  const tui::Msg failed = RunCmd(m.Update(tui::KeyMsg{"ctrl+s"}));
  ASSERT_NE(As<errMsg>(failed), nullptr);
  m.Update(failed);
  EXPECT_NE(m.err.find("down for a moment"), std::string::npos) << m.err;
  EXPECT_EQ(m.body.Value(), body) << "the draft is kept";
  EXPECT_TRUE(received().empty());

  const tui::Msg sent = RunCmd(m.Update(tui::KeyMsg{"ctrl+s"}));
  ASSERT_NE(As<sendDoneMsg>(sent), nullptr) << (As<errMsg>(sent) ? As<errMsg>(sent)->Error() : "");
  EXPECT_EQ(RunCmd(m.Update(sent)).type(), typeid(navigateMsg));
  // Exactly one entry: the failed attempt left nothing behind and the retry delivered the text
  // once.
  EXPECT_EQ(received(), std::vector<std::string>{body});
}

TEST_F(ComposeServiceTest, UnknownFingerprintAndReplyKey) {
  composeModel m = newComposeModel(session_, "");
  m.Update(tui::PasteMsg{std::string(40, 'A')});
  const tui::Msg missing = RunCmd(m.Update(tui::KeyMsg{"ctrl+l"}));
  ASSERT_NE(As<errMsg>(missing), nullptr);
  m.Update(missing);
  EXPECT_EQ(m.err, "no public key with fingerprint " + std::string(40, 'A'));
  EXPECT_FALSE(m.readyToSend);

  // With a claimed key the account has threads; the reply key of the echo
  // contact's thread is the contact's key.
  ASSERT_EQ(standin_.service().AdminClaimKey("demo", recipient().public_armored).status, 200);

  // The echo contact's thread: its reply key is the contact's key.
  const Json threads = standin_.Call("GET", "/api/messages", std::nullopt, tokens_.access).body;
  std::string hash;
  // Any hash will do here; it only proves that the list is not empty, as the loop below would
  // otherwise check nothing.
  for (const auto& t : threads["threads"]) hash = t["senderHash"].get<std::string>();
  ASSERT_FALSE(hash.empty());
  bool found = false;
  // Nothing read here says which thread is the echo contact's, so the key of each one is loaded.
  // Every load must succeed, and at least one must give the contact's fingerprint.
  for (const auto& t : threads["threads"]) {
    composeModel reply = newComposeModel(session_, t["senderHash"].get<std::string>());
    const tui::Msg loaded = outcome(RunCmd(reply.loadReplyKey()));
    ASSERT_NE(As<replyKeyLoadedMsg>(loaded), nullptr);
    reply.Update(loaded);
    if (reply.fingerprint == echo_fp_) found = true;
  }
  EXPECT_TRUE(found);
}

// The service as an attacker in the middle: the impostor fault serves the
// stand-in's own key in place of the one asked for.
class ComposeKeyCheckTest : public ComposeServiceTest {
 protected:
  void SetUp() override {
    ComposeServiceTest::SetUp();
    ASSERT_EQ(standin_.service().AdminClaimKey("demo", recipient().public_armored).status, 200);
    const Json threads = standin_.Call("GET", "/api/messages", std::nullopt, tokens_.access).body;
    // The echo contact's thread: the one whose reply key is echo's.
    for (const auto& t : threads["threads"]) {
      const std::string hash = t["senderHash"].get<std::string>();
      const Json key = standin_
                           .Call("GET", "/api/messages/threads/" + hash + "/reply-key",
                                 std::nullopt, tokens_.access)
                           .body;
      if (key["fingerprint"] == echo_fp_) echo_hash_ = hash;
    }
    ASSERT_FALSE(echo_hash_.empty());
    impostor_fp_ = standin_.service().AdminImpostor().body["fingerprint"].get<std::string>();
  }
  // Makes requests that match the path serve another key. With "asked" the key does not match the
  // fingerprint that was asked for; with "own" key and fingerprint agree, so only an earlier pin
  // can reveal the change. No count is set, and the tests rely on the rule holding for repeated
  // requests.
  void impostor(const std::string& mode, const std::string& path) {
    standin::FaultRule rule;
    rule.path = path;
    rule.impostor = mode;
    standin_.faults().Add(rule);
  }
  // A reply screen for echo with its key answer taken.
  composeModel reply() {
    composeModel m = newComposeModel(session_, echo_hash_);
    m.SetSize(80, 24);
    // The answer is taken even when it is an error, so the caller has to check readyToSend, err or
    // keyChanged on the returned screen.
    take(m, RunCmd(m.loadReplyKey()));
    return m;
  }
  // Passes on the whole message, contacts snapshot included, where outcome() would drop the
  // snapshot.
  static void take(composeModel& m, const tui::Msg& msg) { testing::TakeWithContacts(m, msg); }
  std::string contactsFile() const { return home_.dir() + "/zelvo-host-tui/contacts.json"; }

  std::string echo_hash_;
  std::string impostor_fp_;
};

TEST_F(ComposeKeyCheckTest, AKeySwappedOnLookupIsRefusedAndNothingIsSent) {
  impostor("asked", "/api/pgp/keys/*");
  composeModel m = newComposeModel(session_, "");
  m.SetSize(80, 24);
  m.Update(tui::PasteMsg{echo_fp_});
  take(m, RunCmd(m.Update(tui::KeyMsg{"ctrl+l"})));
  EXPECT_EQ(m.err, "key from service does not match " + echo_fp_ + ": got " + impostor_fp_);
  EXPECT_FALSE(m.readyToSend);
  const std::string v = screenText(m);
  EXPECT_NE(v.find("key\u25cb not loaded"), std::string::npos) << v;
  // Both fingerprints are on screen in full.
  EXPECT_NE(v.find(echo_fp_), std::string::npos) << v;
  EXPECT_NE(v.find(impostor_fp_), std::string::npos) << v;
  // The field holds a full fingerprint, so tab completes nothing and moves to the body, where the
  // next paste belongs.
  m.Update(tui::KeyMsg{"tab"});
  m.Update(tui::PasteMsg{"for echo only"});
  // "ctrl+s" without a checked key looks up again; it never sends.
  const tui::Msg again = RunCmd(m.Update(tui::KeyMsg{"ctrl+s"}));
  ASSERT_NE(As<errMsg>(again), nullptr);
  EXPECT_TRUE(received().empty());
  // Both mailboxes are checked: the text must reach neither the contact nor the holder of the
  // swapped key.
  EXPECT_TRUE(standin_.service().AdminReceived("impostor").body["messages"].empty());
}

TEST_F(ComposeKeyCheckTest, AReplyKeyWhoseAnswerLiesIsRefused) {
  impostor("asked", "/api/messages/threads/*");
  composeModel m = reply();
  EXPECT_EQ(m.err, "key from service does not match " + echo_fp_ + ": got " + impostor_fp_);
  EXPECT_FALSE(m.readyToSend);
  // The mismatch has to stop the answer before anything is stored. A pin made here would turn the
  // wrong key into the known one for later replies.
  EXPECT_FALSE(home_.Exists(contactsFile())) << "nothing is pinned from a refused key";
}

// Takes one sender through the life of a pin, with a new screen for each step: the first key is
// pinned, the same key is recognised, a changed key is held back, and once accepted it is the
// known one. The steps build on each other, so their order matters.
TEST_F(ComposeKeyCheckTest, FirstReplyPinsAndAChangedKeyWaitsForTheUser) {
  composeModel first = reply();
  ASSERT_TRUE(first.readyToSend) << first.err;
  EXPECT_EQ(first.pin, config::PinOutcome::kFirst);
  std::string v = screenText(first);
  EXPECT_NE(v.find(crypto::GroupedFingerprint(echo_fp_)), std::string::npos) << v;
  EXPECT_NE(v.find("new contact key"), std::string::npos) << v;
  // Read and write for the owner, nothing for anyone else.
  EXPECT_EQ(home_.Mode(contactsFile()), 0600);

  composeModel same = reply();
  EXPECT_TRUE(same.readyToSend);
  EXPECT_EQ(same.pin, config::PinOutcome::kSame);
  // The notice belongs to the first contact only; shown every time, it would no longer stand out.
  EXPECT_EQ(screenText(same).find("new contact key"), std::string::npos);

  // The service now serves another, self-consistent key for the sender.
  impostor("own", "/api/messages/threads/*");
  composeModel changed = reply();
  EXPECT_FALSE(changed.readyToSend);
  EXPECT_TRUE(changed.keyChanged);
  v = screenText(changed);
  EXPECT_NE(v.find("the key of this sender changed"), std::string::npos) << v;
  EXPECT_NE(v.find(crypto::GroupedFingerprint(echo_fp_)), std::string::npos) << v;
  EXPECT_NE(v.find(crypto::GroupedFingerprint(impostor_fp_)), std::string::npos) << v;
  // The warning shows two grouped fingerprints, and all of it must fit into 24 rows for the user
  // to compare them.
  EXPECT_LE(tui::Height(v), 24) << v;

  // Nothing printable accepts, and sending is refused.
  for (const char* k : {"y", "a", "enter", " "}) changed.Update(tui::KeyMsg{k});
  // The empty command shows that ctrl+s neither sends nor starts a new lookup while the question
  // is open.
  EXPECT_FALSE(changed.Update(tui::KeyMsg{"ctrl+s"}));
  EXPECT_EQ(changed.err, "the key of this sender changed: accept the new key (ctrl+t) or leave");
  EXPECT_FALSE(changed.readyToSend);
  // Leaving keeps the old pin: the next reply asks again.
  composeModel asked = reply();
  EXPECT_TRUE(asked.keyChanged);

  // Accepting by tab and enter pins the new key; the send goes to it.
  asked.Update(tui::KeyMsg{"tab"});
  take(asked, RunCmd(asked.Update(tui::KeyMsg{"enter"})));
  ASSERT_TRUE(asked.readyToSend) << asked.err;
  EXPECT_EQ(asked.fingerprint, impostor_fp_);
  asked.body.SetValue("to the new key");
  const tui::Msg sent = RunCmd(asked.Update(tui::KeyMsg{"ctrl+s"}));
  ASSERT_NE(As<sendDoneMsg>(sent), nullptr) << (As<errMsg>(sent) ? As<errMsg>(sent)->Error() : "");
  const Json got = standin_.service().AdminReceived("impostor").body["messages"];
  // A single message also proves that the refused ctrl+s on the earlier screen sent nothing to the
  // new key.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["plaintext"], "to the new key");

  // The fault still serves the new key, but that key now equals the pin, so the question does not
  // come up again.
  composeModel after = reply();
  EXPECT_TRUE(after.readyToSend);
  EXPECT_FALSE(after.keyChanged);
}

TEST_F(ComposeKeyCheckTest, ABrokenContactsFileRefusesRepliesAndIsLeftAlone) {
  // Opening a file for writing creates no directories, so the folder has to exist first.
  std::filesystem::create_directories(home_.dir() + "/zelvo-host-tui");
  const std::string broken = "{\"version\": 1, \"contacts\": [";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the screen reads it.
  std::ofstream(contactsFile()) << broken;
  composeModel m = reply();
  // With unreadable pins a changed key could not be told from a first one, so the reply is refused
  // even though the service's answer is in order.
  EXPECT_FALSE(m.readyToSend);
  EXPECT_NE(m.err.find("contacts.json: invalid JSON"), std::string::npos) << m.err;
  std::ifstream in(contactsFile());
  // The bytes must be exactly as written: saving over a file that could not be read would lose the
  // pins it may still hold.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
}

}  // namespace
}  // namespace zelvo::ui
