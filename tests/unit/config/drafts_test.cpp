/*
 * Checks the draft store, which keeps one file per slot under names derived from a key stored in
 * the same directory, and the plain text format of a draft. Store tests save, load and remove
 * through a DraftStore in a temporary directory and inspect names, modes and leftovers. The format
 * tests call EncodeDraft and DecodeDraft directly, without a store. The last test follows
 * DraftsDir() through the environment.
 */
#include "config/drafts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "platform/file_write.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zelvo::config {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a link would report its own mode and not that of its target.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The names in the directory, the naming key left out.
std::set<std::string> draftFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    // Temporary files are not filtered out, so the counts in the tests also catch leftovers from a
    // failed save.
    if (e.path().filename() != kDraftKeyFile) names.insert(e.path().filename().string());
  }
  return names;
}

class DraftStoreTest : public ::testing::Test {
 protected:
  // Declaration order matters: dir_ is built from tmp_, and store_ from dir_.
  testutil::TempDir tmp_{"zelvo-drafts"};
  fs::path dir_ = tmp_.path() / "state" / "drafts";
  DraftStore store_{dir_.string()};
};

// Four saves fill three slots, since the reply slot is saved twice. File names must not show the
// start of the hash or fingerprint, nor the word "new", so a directory listing does not tell whom
// a draft is for.
TEST_F(DraftStoreTest, OneFilePerRecipientNamedByAKeyedHash) {
  const std::string hash(64, 'a');
  const std::string fp(40, 'B');
  ASSERT_TRUE(store_.Save(DraftSlotReply(hash), "reply v1").ok());
  ASSERT_TRUE(store_.Save(DraftSlotReply(hash), "reply v2").ok());
  ASSERT_TRUE(store_.Save(DraftSlotTo(fp), "to fp").ok());
  ASSERT_TRUE(store_.Save(DraftSlotNew(), "new").ok());

  const std::set<std::string> names = draftFiles(dir_);
  EXPECT_EQ(names.size(), 3u) << "a second save replaces the first";
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    EXPECT_EQ(n.find(hash.substr(0, 8)), std::string::npos);
    EXPECT_EQ(n.find(fp.substr(0, 8)), std::string::npos);
    EXPECT_EQ(n.find("new"), std::string::npos);
    EXPECT_EQ(modeOf(dir_ / n), 0600);
  }
  EXPECT_EQ(modeOf(dir_), 0700);
  EXPECT_EQ(modeOf(dir_ / kDraftKeyFile), 0600);

  auto reply = store_.Load(DraftSlotReply(hash));
  ASSERT_TRUE(reply.ok()) << reply.error().Message();
  ASSERT_TRUE(reply->has_value());
  EXPECT_EQ((*reply)->armored, "reply v2");
  EXPECT_GT((*reply)->modified.Unix(), 0);

  // Never another recipient's: an unknown slot has no draft.
  auto other = store_.Load(DraftSlotReply(std::string(64, 'c')));
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(other->has_value());

  // Another store's key names the same slot differently.
  testutil::TempDir elsewhere("zelvo-drafts");
  DraftStore second(elsewhere.str());
  ASSERT_TRUE(second.Save(DraftSlotReply(hash), "x").ok());
  EXPECT_NE(*second.PathOf(DraftSlotReply(hash)), *store_.PathOf(DraftSlotReply(hash)));
  // A fresh DraftStore on the same directory must reach the same name, so the key has to come from
  // disk and not from the object.
  EXPECT_EQ(fs::path(*second.PathOf(DraftSlotReply(hash))).filename(),
            fs::path(*DraftStore(elsewhere.str()).PathOf(DraftSlotReply(hash))).filename())
      << "the same store names a slot the same way every time";

  ASSERT_TRUE(store_.Remove(DraftSlotReply(hash)).ok());
  EXPECT_FALSE(store_.Load(DraftSlotReply(hash))->has_value());
  EXPECT_TRUE(store_.Remove(DraftSlotReply(hash)).ok()) << "no draft is not an error";
  EXPECT_EQ(draftFiles(dir_).size(), 2u);
}

// A store can be constructed and queried without touching the disk; the directory appears with the
// first save.
TEST_F(DraftStoreTest, NothingSavedYetIsNoDraftAndNoDirectory) {
  auto none = store_.Load(DraftSlotNew());
  ASSERT_TRUE(none.ok()) << none.error().Message();
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(store_.Remove(DraftSlotNew()).ok());
  EXPECT_FALSE(fs::exists(dir_)) << "reading and removing create nothing";
}

TEST_F(DraftStoreTest, ALooseDirectoryIsTightenedAndADamagedKeyRefused) {
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms(0755));
  ASSERT_TRUE(store_.Save(DraftSlotNew(), "x").ok());
  EXPECT_EQ(modeOf(dir_), 0700);

  { std::ofstream(dir_ / kDraftKeyFile, std::ios::trunc) << "short"; }
  // A damaged key has to be an error. Replacing it with a new one would change the file names, and
  // drafts saved before would no longer be found.
  auto loaded = store_.Load(DraftSlotNew());
  ASSERT_FALSE(loaded.ok());
  EXPECT_NE(loaded.error().Message().find("damaged"), std::string::npos)
      << loaded.error().Message();
}

// A write that fails at any step leaves the draft saved before it whole.
TEST_F(DraftStoreTest, AFailedWriteKeepsTheDraftBefore) {
  ASSERT_TRUE(store_.Save(DraftSlotNew(), "before").ok());
  for (const char* step : {"create", "write", "fsync", "rename"}) {
    SCOPED_TRACE(step);
    // The hook is given the name of a step and returns an errno, or 0 to go on. With "rename", the
    // earlier steps run for real, so a finished temporary file has to be cleaned up.
    platform::SetWriteFaultForTest([step](std::string_view s) { return s == step ? EIO : 0; });
    EXPECT_FALSE(store_.Save(DraftSlotNew(), "after").ok());
    // The hook is global. It is cleared before the checks, and EXPECT above makes sure that a
    // failure does not skip this.
    platform::SetWriteFaultForTest({});
    EXPECT_EQ((*store_.Load(DraftSlotNew()))->armored, "before");
    EXPECT_EQ(draftFiles(dir_).size(), 1u) << "no temporary file left";
  }
}

// The text is a header line, the slot, the time in Unix seconds and then the body. This body
// repeats the header line, so decoding has to stop splitting after the third newline. A time such
// as 12x is refused, not read as 12.
TEST(DraftText, EncodesSlotTimeAndBodyAndRefusesAnythingElse) {
  const std::string body = "line one\nzelvo-draft 1\nmore\n";
  const SecureBytes plain = EncodeDraft(DraftSlotReply("h"), Time::FromUnix(1700000000), body);
  auto back = DecodeDraft(plain.view());
  ASSERT_TRUE(back.ok()) << back.error().Message();
  EXPECT_EQ(back->slot, "reply:h");
  EXPECT_EQ(back->saved.Unix(), 1700000000);
  EXPECT_EQ(back->body.view(), body);

  const struct {
    const char* name;
    std::string text;
  } bad[] = {
      {"empty", ""},
      {"another format", "zelvo-draft 2\nnew\n1\nbody"},
      {"no time", "zelvo-draft 1\nnew\n"},
      {"a time that is no number", "zelvo-draft 1\nnew\n12x\nbody"},
      {"no slot", "zelvo-draft 1\n\n1\nbody"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    auto r = DecodeDraft(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "not a draft of this program");
  }
}

TEST(DraftText, TheDirectoryFollowsTheStateHome) {
  testutil::ScopedEnv home("HOME", "/h");
  {
    testutil::ScopedEnv state("XDG_STATE_HOME", "/x/state");
    EXPECT_EQ(*DraftsDir(), "/x/state/zelvo-host-tui/drafts");
  }
  // nullopt unsets the variable, which leads to .local/state under HOME. The block above has
  // already ended its own override.
  testutil::ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  EXPECT_EQ(*DraftsDir(), "/h/.local/state/zelvo-host-tui/drafts");
}

}  // namespace
}  // namespace zelvo::config
