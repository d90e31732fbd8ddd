/*
 * Checks the contacts file and the key pins it stores. The file tests write contacts.json under a
 * temporary XDG_CONFIG_HOME, load it, save it and look at the bytes, the mode and any link. The
 * pin test works on a Contacts object in memory and walks one sender through first sight, change,
 * return and acceptance of a key, where later steps build on the state left by earlier ones.
 */
#include "config/contacts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace zelvo::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Distinct values in a shape the decoder accepts as a fingerprint; "abc" further down is refused.
constexpr const char* kFprA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr const char* kFprB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";

class ContactsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (tmp_.path() / "xdg").c_str(), 1);
    file_ = tmp_.path() / "xdg" / "zelvo-host-tui" / "contacts.json";
  }
  std::string slurp() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Truncates what was there, so one case cannot leak into the next. No mode is set: the 0600 seen
  // after a save has to come from SaveContacts.
  void put(const std::string& bytes) const {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << bytes;
  }
  mode_t mode() const {
    struct stat st {};
    ::stat(file_.c_str(), &st);
    return st.st_mode & 07777;
  }

  testutil::TempDir tmp_{"zelvo-contacts"};
  fs::path file_;
};

// Unknown data sits at three levels: a top-level member, a member of an entry and a list element
// that is no object. The string element is not counted in Entries, yet it must be written back
// with the others.
TEST_F(ContactsFileTest, RoundTripKeepsWhatThisVersionDoesNotKnow) {
  put(R"({"version": 1, "later": {"x": [1, 2]}, "contacts": [
    {"sender_hash": "h1", "fingerprint": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
     "name": "Ada", "first_seen": "2026-12-14T09:30:00Z", "verified": true, "colour": "teal"},
    "a future kind of entry"
  ]})");
  auto loaded = LoadContacts();
  ASSERT_TRUE(loaded.ok()) << loaded.error().Message();
  ASSERT_EQ(loaded->Entries.size(), 1u);
  EXPECT_EQ(loaded->Entries[0].Name, "Ada");
  EXPECT_TRUE(loaded->Entries[0].Verified);

  loaded->SetName("h1", "Ada L.", Time::FromUnix(1));
  ASSERT_TRUE(SaveContacts(*loaded).ok());
  EXPECT_EQ(mode(), 0600u);
  const std::string bytes = slurp();
  EXPECT_THAT(bytes, HasSubstr("\"colour\": \"teal\""));
  EXPECT_THAT(bytes, HasSubstr("\"later\""));
  EXPECT_THAT(bytes, HasSubstr("\"a future kind of entry\""));
  // Decoding and encoding again must give identical bytes, so a save without a change does not
  // alter the file.
  auto again = DecodeContacts(bytes);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(EncodeContacts(*again), bytes);
  EXPECT_EQ(again->Entries[0].Name, "Ada L.");
}

// Unknown members are kept, but known ones are strict: "yes" is not converted to true. List errors
// name the index and the member, as in contacts[0].verified.
TEST_F(ContactsFileTest, ABrokenFileIsReportedAndNeverOverwrittenByLoad) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* want;
  };
  const Case cases[] = {
      {"not JSON", "{\"version\": 1,", "invalid JSON"},
      {"no version", R"({"contacts": []})", "\"version\" is missing"},
      {"pin that is no fingerprint",
       R"({"version": 1, "contacts": [{"sender_hash": "h", "fingerprint": "abc"}]})",
       "contacts[0].fingerprint is not a fingerprint"},
      {"verified is a string",
       R"({"version": 1, "contacts": [{"sender_hash": "h", "verified": "yes"}]})",
       "contacts[0].verified must be true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.bytes);
    auto got = LoadContacts();
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error().Message(), HasSubstr(c.want));
    EXPECT_EQ(slurp(), c.bytes);
  }
}

TEST_F(ContactsFileTest, MissingFileIsEmptyAndLinksStay) {
  auto none = LoadContacts();
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->Entries.empty());

  // slurp() follows the link, so finding the pin there while the link still exists shows that the
  // save went to the target.
  const fs::path real = tmp_.path() / "dots" / "contacts.json";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << R"({"version": 1, "contacts": []})";
  fs::create_directories(file_.parent_path());
  fs::create_symlink(real, file_);
  Contacts c;
  c.ObserveLookupKey(kFprA, Time::FromUnix(5));
  ASSERT_TRUE(SaveContacts(c).ok());
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_THAT(slurp(), HasSubstr(kFprA));
}

// A differing key is reported and remembered, but it does not replace the pin until AcceptKey is
// called. Seeing the pinned key again also clears KeyChanged().
TEST(ContactPins, TrustOnFirstUseAndALoudChange) {
  const Time t1 = Time::FromUnix(100);
  const Time t2 = Time::FromUnix(200);
  Contacts c;
  EXPECT_EQ(c.ObserveReplyKey("h", kFprA, t1), PinOutcome::kFirst);
  EXPECT_EQ(c.ObserveReplyKey("h", kFprA, t2), PinOutcome::kSame);
  EXPECT_EQ(c.ObserveReplyKey("h", kFprB, t2), PinOutcome::kChanged);
  ASSERT_NE(c.BySender("h"), nullptr);
  EXPECT_EQ(c.BySender("h")->Fingerprint, kFprA);  // the old pin stays
  EXPECT_TRUE(c.BySender("h")->KeyChanged());
  // The pinned key back again: the change is forgotten.
  EXPECT_EQ(c.ObserveReplyKey("h", kFprA, t2), PinOutcome::kSame);
  EXPECT_FALSE(c.BySender("h")->KeyChanged());

  c.MarkVerified("h");
  EXPECT_TRUE(c.BySender("h")->Verified);
  EXPECT_EQ(c.ObserveReplyKey("h", kFprB, t2), PinOutcome::kChanged);
  // Accepting moves the pin and PinnedAt to t2, while FirstSeen stays at t1 because the sender is
  // the same.
  c.AcceptKey("h", kFprB, t2);
  EXPECT_EQ(c.BySender("h")->Fingerprint, kFprB);
  EXPECT_EQ(c.BySender("h")->PinnedAt, t2);
  EXPECT_EQ(c.BySender("h")->FirstSeen, t1);
  EXPECT_FALSE(c.BySender("h")->Verified);  // a new key is not the one compared
  EXPECT_FALSE(c.BySender("h")->KeyChanged());

  // A name given before any key: the first key is still pinned.
  c.SetName("n", "Nia", t1);
  EXPECT_EQ(c.ObserveReplyKey("n", kFprA, t2), PinOutcome::kFirst);
  // Removing the name of an entry with a key keeps the entry; of one without, drops it.
  c.SetName("n", "", t2);
  EXPECT_NE(c.BySender("n"), nullptr);
  c.SetName("only-name", "X", t1);
  c.SetName("only-name", "", t2);
  EXPECT_EQ(c.BySender("only-name"), nullptr);

  EXPECT_EQ(c.ObserveLookupKey(kFprB, t1), PinOutcome::kSame);  // pinned for "h"
  // A lookup has no sender to compare with, so an unknown fingerprint is a first sight and not a
  // change.
  EXPECT_EQ(c.ObserveLookupKey("CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", t1), PinOutcome::kFirst);
}

}  // namespace
}  // namespace zelvo::config
