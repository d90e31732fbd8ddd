// Names, key marks and the contacts list: what the screens show of the
// contacts and what the user's keys do to them.
#include "ui/contacts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/contact_book.h"
#include "ui/contact_panel.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/thread.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;

// Each value repeats one character, so a row or an error shows at once whose it is. The lengths
// matter to what is drawn: a 64-character hash is cut to its first eight and last four characters,
// and a 40-digit fingerprint is split into groups of four.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');
const std::string kFprA(40, 'A');
const std::string kFprB(40, 'B');

// Scan runs on the raw view before the styles are stripped. What is left is bare text, so one find
// can match a string that the screen draws in several styled parts.
std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

// The entries live in memory only. They are not written to contacts.json, so a test whose keys
// must find an existing entry in the session's store has to put it there through session_.
ContactsPtr snapshot(std::vector<config::Contact> entries) {
  config::Contacts c;
  c.Entries = std::move(entries);
  return std::make_shared<const ContactsSnapshot>(std::move(c), std::nullopt, true);
}

// A non-empty changed fingerprint is what turns a row's mark into "key changed"; fp stays the
// pinned one beside it.
config::Contact contact(std::string hash, std::string fp, std::string name, bool verified = false,
                        std::string changed = "") {
  config::Contact c;
  c.SenderHash = std::move(hash);
  c.Fingerprint = std::move(fp);
  c.Name = std::move(name);
  c.Verified = verified;
  c.ChangedFingerprint = std::move(changed);
  return c;
}

class ContactsUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_shared<Session>(FileSourceConfig("http://127.0.0.1:9"), std::nullopt);
  }
  // An inbox holding two threads, given to it as a loaded message instead of being fetched. kHashA
  // comes first and is the selected row, which is why tests press "n" or "i" without moving and
  // expect to act on kHashA.
  inboxModel inbox(ContactsPtr contacts) {
    inboxModel m = newInboxModel(session_);
    m.SetSize(80, 24);
    m.contacts = std::move(contacts);
    api::ThreadsResponse resp;
    resp.HasClaimedKey = true;
    for (const std::string& h : {kHashA, kHashB}) {
      api::ThreadSummary t;
      t.SenderHash = h;
      t.MessageCount = 1;
      resp.Threads.push_back(t);
    }
    m.Update(threadsLoadedMsg{resp});
    return m;
  }
  // For the result of a command that changes contacts. The tests read m.contacts right afterwards,
  // so the model must have the new snapshot by then.
  template <typename M>
  static void take(M& m, const tui::Msg& msg) {
    testing::TakeWithContacts(m, msg);
  }
  std::string contactsFile() const { return home_.dir() + "/zelvo-host-tui/contacts.json"; }

  // Declared before session_, so the temporary config home exists before the session is made and
  // outlives the fixture's hold on it.
  TempConfigHome home_;
  std::shared_ptr<Session> session_;
};

TEST_F(ContactsUiTest, RowsShowNamesBesideTheHashAndTextMarks) {
  // The second entry has no name, so its row falls back to "Sender". It is pinned to kFprA with
  // kFprB seen since, which gives the text mark instead of a tick.
  inboxModel m = inbox(snapshot({contact(kHashA, kFprA, "Ada", /*verified=*/true),
                                 contact(kHashB, kFprA, "", false, kFprB)}));
  const std::string v = plain(m.View());
  EXPECT_NE(v.find("Ada  aaaaaaaa\u2026aaaa  \u2713"), std::string::npos) << v;
  EXPECT_NE(v.find("Sender  bbbbbbbb\u2026bbbb  key changed"), std::string::npos) << v;
  for (const std::string& line : {v}) EXPECT_LE(tui::Width(line), 80);

  threadModel t = newThreadModel(session_, kHashA);
  t.SetSize(80, 24);
  t.contacts = m.contacts;
  EXPECT_NE(plain(t.View()).find("thread  Ada  aaaaaaaa\u2026aaaa  \u2713"), std::string::npos)
      << plain(t.View());
}

TEST_F(ContactsUiTest, NamingASenderTypesEveryKeyAndSavesOnEnter) {
  inboxModel m = inbox(snapshot({}));
  m.Update(tui::KeyMsg{"n"});
  ASSERT_TRUE(m.contact.Open());
  // Letters that are shortcuts elsewhere are typed here.
  for (const char* k : {"q", "c", "n", "a", "i", "?", "m"}) m.Update(tui::KeyMsg{k});
  m.Update(tui::PasteMsg{" \x1b[31mred\u202e "});
  // Only the escape byte and the bidi control are dropped; "[31m" stays as ordinary text. The
  // outer spaces are still in the field, and the last one goes when the name is saved.
  EXPECT_EQ(m.contact.name.Value(), "qcnai?m [31mred ") << "the field cleans controls";
  take(m, RunCmd(m.Update(tui::KeyMsg{"enter"})));
  EXPECT_FALSE(m.contact.Open());
  EXPECT_EQ(m.status, "name saved");
  ASSERT_NE(m.contacts->Sender(kHashA), nullptr);
  EXPECT_EQ(m.contacts->Name(kHashA), "qcnai?m [31mred") << "bidi controls and spaces go";

  // "esc" cancels; an empty name removes the entry of a sender without a key.
  m.Update(tui::KeyMsg{"n"});
  m.Update(tui::KeyMsg{"x"});
  m.Update(tui::KeyMsg{"esc"});
  EXPECT_FALSE(m.contact.Open());
  EXPECT_EQ(m.contacts->Name(kHashA), "qcnai?m [31mred");
  m.Update(tui::KeyMsg{"n"});
  // Empties the field, so the enter that follows saves an empty name. The entry held nothing but a
  // name, so none of it is left to keep.
  m.Update(tui::KeyMsg{"ctrl+u"});
  take(m, RunCmd(m.Update(tui::KeyMsg{"enter"})));
  EXPECT_EQ(m.status, "name removed");
  EXPECT_EQ(m.contacts->Sender(kHashA), nullptr);
}

TEST_F(ContactsUiTest, ContactNamesAreCleanedAndCut) {
  struct Case {
    const char* name;
    std::string typed;
    std::string want;
  };
  // Widths count terminal cells, not bytes. 19 letters and three wide characters make 25 cells and
  // pass unchanged; 39 letters and one wide character make 41, so that character goes whole and 39
  // remain. The escape case splits its literal because "Ada" is all hex digits and would otherwise
  // be read as part of \x07.
  const Case cases[] = {
      {"plain", "Ada Lovelace", "Ada Lovelace"},
      {"spaces trimmed", "  Ada \t", "Ada"},
      {"escape sequences defused",
       "\x1b]0;title\x07"
       "Ada",
       "]0;titleAda"},
      {"bidi override removed", "Ada\u202e\u2066x", "Adax"},
      {"cut at 40 cells", std::string(50, 'x'), std::string(40, 'x')},
      {"wide characters cut whole", std::string(19, 'x') + "\u4e2d\u6587\u4e2d",
       std::string(19, 'x') + "\u4e2d\u6587\u4e2d"},
      {"a wide character past the edge goes", std::string(39, 'x') + "\u4e2d",
       std::string(39, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = CleanContactName(c.typed);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(tui::Width(got), kMaxContactNameCells);
  }
}

TEST_F(ContactsUiTest, TheContactViewShowsTheKeyInFullAndMarksItVerified) {
  // A pin made the way a reply makes it, so that "v" has a key to mark.
  ASSERT_TRUE(session_->Contacts()
                  .Change([&](config::Contacts& c) {
                    c.ObserveReplyKey(kHashA, kFprA, Time::FromUnix(1772874300));
                  })
                  .ok());
  // Taken after the change above, so the inbox starts with the pin that the session's store also
  // holds.
  inboxModel m = inbox(session_->Contacts().Current());
  m.Update(tui::KeyMsg{"i"});
  ASSERT_TRUE(m.contact.Open());
  std::string v = plain(m.View());
  EXPECT_NE(v.find("AAAA AAAA AAAA AAAA AAAA  AAAA AAAA AAAA AAAA AAAA"), std::string::npos) << v;
  EXPECT_NE(v.find(kHashA), std::string::npos) << v;
  EXPECT_NE(v.find("verified no"), std::string::npos) << v;
  EXPECT_NE(v.find("messages are not signed"), std::string::npos) << v;
  EXPECT_LE(tui::Height(v), 24) << v;
  take(m, RunCmd(m.Update(tui::KeyMsg{"v"})));
  EXPECT_EQ(m.status, "key marked verified");
  EXPECT_TRUE(m.contacts->Sender(kHashA)->Verified);

  // A sender with no pinned key has nothing to verify.
  m.Update(tui::KeyMsg{"j"});
  m.Update(tui::KeyMsg{"i"});
  EXPECT_TRUE(m.contact.Open());
  m.Update(tui::KeyMsg{"esc"});
  // The selection is already on kHashB, the last row, and stays there. If it wrapped round to
  // kHashA, "v" would find a pinned key and the refusal below would not come.
  m.Update(tui::KeyMsg{"j"});
  m.Update(tui::KeyMsg{"i"});
  const tui::Msg refused = RunCmd(m.Update(tui::KeyMsg{"v"}));
  ASSERT_NE(As<errMsg>(refused), nullptr);
  EXPECT_EQ(As<errMsg>(refused)->Error(),
            "no key pinned for this sender yet: reply once to pin it");
}

TEST_F(ContactsUiTest, ABrokenContactsFileIsNamedAndRefusesChanges) {
  std::filesystem::create_directories(home_.dir() + "/zelvo-host-tui");
  // The temporary stream closes at the end of this statement, so the text is on disk before Load
  // reads it.
  std::ofstream(contactsFile()) << "[1, 2";
  const ContactsPtr broken = session_->Contacts().Load();
  ASSERT_TRUE(broken->broken().has_value());
  inboxModel m = inbox(broken);
  const std::string v = plain(m.View());
  EXPECT_NE(v.find("names and key pins are off: contacts.json: invalid JSON"), std::string::npos)
      << v;
  EXPECT_LE(tui::Height(v), 24) << v;
  m.Update(tui::KeyMsg{"n"});
  m.Update(tui::KeyMsg{"x"});
  const tui::Msg refused = RunCmd(m.Update(tui::KeyMsg{"enter"}));
  ASSERT_NE(As<errMsg>(refused), nullptr);
  EXPECT_NE(As<errMsg>(refused)->Error().find("contacts.json"), std::string::npos);
  std::ifstream in(contactsFile());
  // The refused save must leave the file byte for byte as it was, so the user can still repair it
  // by hand.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[1, 2");
}

TEST_F(ContactsUiTest, TheListFiltersAsYouTypeAndWritesToThePinnedKey) {
  // One contact of each kind: pinned, pinned and verified, a fingerprint with neither name nor
  // hash, and a name with no key.
  contactsModel m = newContactsModel(
      session_,
      snapshot({contact(kHashA, kFprA, "Ada"), contact(kHashB, kFprB, "Bea", /*verified=*/true),
                contact("", "C" + std::string(39, '0'), ""),
                contact(std::string(64, 'd'), "", "Dora")}));
  m.SetSize(80, 24);
  (void)m.Init();
  EXPECT_EQ(m.shown().size(), 4u);
  struct Case {
    const char* name;
    std::string filter;
    size_t count;
  };
  // "EA" matches inside "Bea" but not "Ada" or "Dora". The grouped fingerprint matches only if its
  // space and letter case are ignored.
  const Case cases[] = {
      {"name, any case, anywhere", "EA", 1},
      {"sender hash prefix", "bbbb", 1},
      {"fingerprint prefix, grouped", "c000 0000", 1},
      {"nothing", "zz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m.filter.SetValue(c.filter);
    EXPECT_EQ(m.shown().size(), c.count);
  }
  // Typing goes to the filter, letters that are shortcuts elsewhere too.
  m.Update(tui::KeyMsg{"esc"});
  // The last case left "zz" in the filter, so this esc had text to clear. On an empty filter esc
  // leaves for the inbox, as the end of the test shows.
  EXPECT_EQ(m.filter.Value(), "") << "the first esc clears";
  for (const char* k : {"b", "e", "a"}) m.Update(tui::KeyMsg{k});
  EXPECT_EQ(m.filter.Value(), "bea");
  const std::string v = plain(m.View());
  EXPECT_NE(v.find("Bea"), std::string::npos) << v;
  EXPECT_NE(v.find("\u2713 verified"), std::string::npos) << v;
  const tui::Msg open = RunCmd(m.Update(tui::KeyMsg{"enter"}));
  ASSERT_NE(As<openComposeToMsg>(open), nullptr);
  // The compose screen is handed the pinned fingerprint, not the name or hash that found the
  // contact.
  EXPECT_EQ(As<openComposeToMsg>(open)->fingerprint, kFprB);

  // A contact known by name only has no key to write to yet.
  m.filter.SetValue("dora");
  // An empty command means nothing is left to run: the refusal is set in m.err at once, where the
  // inbox's contact view sends an errMsg.
  EXPECT_FALSE(m.Update(tui::KeyMsg{"enter"}));
  EXPECT_EQ(m.err, "no key pinned for this contact yet: a reply to them pins it");
  m.Update(tui::KeyMsg{"esc"});
  // The esc before this one cleared "dora"; this one finds the filter empty and navigates.
  const tui::Msg back = RunCmd(m.Update(tui::KeyMsg{"esc"}));
  ASSERT_NE(As<navigateMsg>(back), nullptr);
  EXPECT_EQ(As<navigateMsg>(back)->screen, ScreenInbox);
}

}  // namespace
}  // namespace zelvo::ui
