/*
 * Runs Keyring against real gpg homes and real key files, and checks both what it answers and the
 * exact texts of its errors. Keys and homes are made once per process and shared, while the
 * fixture puts the process-wide gpg state back before each test. A keyring is built from a source,
 * a path and a fingerprint, then unlocked, and only then decrypts, either in process or through
 * gpg and its agent. Many tests are tables whose rows fix the surroundings first and then ask one
 * fresh keyring. The later ones compare the two decryption paths on hand-built packets, hold both
 * to the size limits and change a keyring while a decryption is running.
 */
#include "crypto/keyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "crypto/encrypt.h"
#include "crypto/gpg_path.h"
#include "crypto/limits.h"
#include "platform/spawn.h"
#include "unit/crypto/gpg_fixture.h"
#include "unit/crypto/sealed_message.h"
#include "util/text.h"

namespace zelvo::crypto {
namespace {

using testing::GpgHome;
using testing::Keys;
using testing::ScopedPath;
using testing::SharedKeys;
using ::testing::StartsWith;
using testing::WriteFile;

// Compared as a whole string in several tests, so a change to the keyring's wording has to be
// repeated here.
constexpr const char* kLocked = "secret key is locked — unlock it first";

// Key files and homes shared by the tests of this program.
struct Files {
  // The directory of the shared home itself, so the key files and the scratch files lie beside
  // gpg's own data.
  std::string dir;
  std::string alice_armored;  // protected
  std::string alice_binary;   // protected
  std::string bob;            // unprotected
  std::string alice_public;   // no secret parts
  GpgHome one_key;            // holds Alice only
  GpgHome no_keys;
};

// The lambda runs once, on the first call, and its result is never deleted. The paths and both
// homes therefore stay valid for the whole run, and the test tables can keep pointers and
// references into them.
const Files& files() {
  static const Files* f = [] {
    auto* f = new Files;
    const auto& k = Keys();
    f->dir = k.home.dir();
    f->alice_armored = f->dir + "/alice.asc";
    f->alice_binary = f->dir + "/alice.gpg";
    f->bob = f->dir + "/bob.asc";
    f->alice_public = f->dir + "/alice.pub";
    WriteFile(f->alice_armored, k.alice_secret);
    WriteFile(f->alice_binary, k.home.ExportSecret(k.alice, SharedKeys::kAlicePass, false));
    WriteFile(f->bob, k.bob_secret);
    WriteFile(f->alice_public, k.home.ExportPublic(k.alice));
    f->one_key.ImportSecret(k.alice_secret, SharedKeys::kAlicePass);
    f->no_keys.Gpg({"--list-keys"});
    return f;
  }();
  return *f;
}

class KeyringTest : public ::testing::Test {
 protected:
  // Tests leave process-wide state behind: another home in use, or an emptied PIN. This puts back
  // the shared home and Alice's passphrase, so the tests can run in any order. The gpg check comes
  // first because the keys are made with it, and a fatal failure here makes GoogleTest skip the
  // test body.
  void SetUp() override {
    if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
    SetGPGDisabled(false);
    files();
    Keys().home.Use();
    Keys().home.SetPin(SharedKeys::kAlicePass);
  }
  void TearDown() override { SetGPGDisabled(false); }

  // Encrypted once and reused. Only Alice's public key is needed for it, so the PIN set at that
  // moment does not matter.
  static const std::string& aliceMessage() {
    static const std::string msg = Keys().home.EncryptTo(Keys().alice, "for alice\n");
    return msg;
  }
  // Encrypted the old way, without a modification detection code: anyone
  // can alter it unnoticed.
  static std::string unprotectedMessage(const std::string& to, std::string_view text) {
    // Batch mode cannot ask for confirmation, so the always trust model is what lets gpg encrypt
    // to a key whose validity was never established.
    return Keys()
        .home
        .Gpg({"--batch", "--trust-model", "always", "--rfc2440", "--armor", "--encrypt",
              "--recipient", to},
             text)
        .out.str();
  }
  // A literal data packet dressed as a message: nothing was encrypted.
  static std::string literalMessage(std::string_view text) {
    return Keys().home.Gpg({"--batch", "--armor", "--store"}, text).out.str();
  }
  // The directory is shared by the whole program and nothing here deletes the file, so two tests
  // that pass the same name write to the same path.
  std::string scratch(const std::string& name, std::string_view content) {
    std::string path = Keys().home.dir() + "/" + name;
    WriteFile(path, content);
    return path;
  }
};

// None of these keyrings is unlocked: the answers come from the settings and from what gpg lists.
// The configured source is reported as it was given, apart from an empty one, which reads as auto,
// while the resolved source is what would be used now.
TEST_F(KeyringTest, ResolvesTheSourceFromSettingsAndGpg) {
  enum class Gpg { kTwoKeys, kOneKey, kNoKeys, kAbsent, kOff };
  struct Case {
    const char* name;
    Gpg gpg;
    KeyringOpts opts;
    KeySource config;
    KeySource resolved;
    std::string fingerprint;
    bool configured;
  };
  const std::string alice = Keys().alice;
  // A gpg source falls back to the file only when gpg is absent or switched off. Auto also does so
  // when gpg holds no secret key and a path is set: with no keys, "/k" gives file but an empty
  // path gives gpg. Being configured means, for a file, that a path is set, even one nobody can
  // read; for gpg, that a secret key exists. Fingerprints lose their spaces and turn to upper
  // case, so "0123 abcd" becomes "0123ABCD".
  const Case cases[] = {
      {"empty source is auto", Gpg::kTwoKeys, {}, "auto", "gpg", "", true},
      {"gpg, installed", Gpg::kNoKeys, {"gpg", "", ""}, "gpg", "gpg", "", false},
      {"gpg, not installed", Gpg::kAbsent, {"gpg", "/k", ""}, "gpg", "file", "", true},
      {"gpg, switched off", Gpg::kOff, {"gpg", "", ""}, "gpg", "file", "", false},
      {"file, gpg installed", Gpg::kOneKey, {"file", "/k", ""}, "file", "file", "", true},
      {"auto, not installed", Gpg::kAbsent, {"auto", "", ""}, "auto", "file", "", false},
      {"auto, switched off", Gpg::kOff, {"auto", "/k", ""}, "auto", "file", "", true},
      {"auto, no keys, no file", Gpg::kNoKeys, {"auto", "", ""}, "auto", "gpg", "", false},
      {"auto, no keys, a file", Gpg::kNoKeys, {"auto", "/k", ""}, "auto", "file", "", true},
      {"auto, one key is adopted", Gpg::kOneKey, {"auto", "", ""}, "auto", "gpg", alice, true},
      {"auto, one key, chosen one kept",
       Gpg::kOneKey,
       {"auto", "", "0123 abcd"},
       "auto",
       "gpg",
       "0123ABCD",
       true},
      {"auto, two keys, none adopted", Gpg::kTwoKeys, {"auto", "/k", ""}, "auto", "gpg", "", true},
      {"unknown source acts as auto",
       Gpg::kOneKey,
       {"keychain", "", ""},
       "keychain",
       "gpg",
       alice,
       true},
      {"source is not trimmed", Gpg::kAbsent, {" gpg", "", ""}, " gpg", "file", "", false},
      {"colons are kept", Gpg::kOff, {"file", "", "ab:cd ef"}, "file", "file", "AB:CDEF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the search path is back before the next case, which may
    // need to find gpg again.
    std::optional<ScopedPath> path;
    switch (c.gpg) {
      case Gpg::kTwoKeys:
        Keys().home.Use();
        break;
      case Gpg::kOneKey:
        files().one_key.Use();
        break;
      case Gpg::kNoKeys:
        files().no_keys.Use();
        break;
      // No home is selected for this state or the next one. The home of an earlier case stays in
      // use, which makes no difference while gpg is out of reach.
      case Gpg::kAbsent:
        path.emplace("/nonexistent");
        break;
      case Gpg::kOff:
        SetGPGDisabled(true);
        break;
    }
    // Built only after the surroundings are in place, so the case holds whether gpg is consulted
    // at construction or at the first question.
    Keyring kr(c.opts);
    EXPECT_EQ(kr.ConfigSource(), c.config);
    EXPECT_EQ(kr.Source(), c.resolved);
    EXPECT_EQ(kr.GPGFingerprint(), c.fingerprint);
    EXPECT_EQ(kr.Fingerprint(), c.fingerprint);
    EXPECT_EQ(kr.HasKeyConfigured(), c.configured);
    EXPECT_FALSE(kr.IsUnlocked());
    // The switch is process-wide and would otherwise carry over into the next case.
    SetGPGDisabled(false);
  }
}

// An empty passphrase asks for agent mode, where the unlock still has to settle on one secret key.
// None, several without a choice, and a choice that matches nothing each have their own text, and
// the keyring stays locked after each.
TEST_F(KeyringTest, GnupgUnlockNeedsExactlyOneKeyOrAChoice) {
  struct Case {
    const char* name;
    const GpgHome* home;
    std::string fingerprint;
    std::string want;
  };
  // The last text names the key by the final eight digits of the choice, in upper case:
  // "0123456789abcdef" is reported as 89ABCDEF.
  const Case cases[] = {
      {"empty keyring", &files().no_keys, "",
       "no secret keys in GnuPG keyring — generate one with gpg --full-generate-key"},
      {"two keys, none chosen", &Keys().home, "",
       "multiple GnuPG secret keys found — pick one in Settings"},
      {"chosen key missing", &Keys().home, "0123456789abcdef",
       "GnuPG secret key 89ABCDEF not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.home->Use();
    Keyring kr({"gpg", "", c.fingerprint});
    auto st = kr.Unlock("");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_FALSE(kr.IsUnlocked());
  }
}

// Cutting a 40-digit fingerprint at 24 leaves its last 16 digits, which are the long key ID. After
// the unlock both getters return the full fingerprint, so the key that matched has replaced the
// short choice.
TEST_F(KeyringTest, AgentModeSelectsTheKeyAndLetsGpgDecrypt) {
  // A long key ID in lower case selects the key whose fingerprint ends with it.
  Keyring kr({"gpg", "", ToLowerASCII(Keys().alice.substr(24))});
  auto need = kr.NeedsPassphrase();
  ASSERT_TRUE(need.ok());
  EXPECT_TRUE(*need);
  ASSERT_TRUE(kr.Unlock("").ok());
  EXPECT_TRUE(kr.IsUnlocked());
  EXPECT_TRUE(kr.UsesAgent());
  EXPECT_EQ(kr.Fingerprint(), Keys().alice);
  EXPECT_EQ(kr.GPGFingerprint(), Keys().alice);

  auto got = kr.Decrypt(aliceMessage());
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "for alice\n");

  // Errors of gpg come back unchanged.
  Keys().home.SetPin("");
  auto cancelled = kr.Decrypt(aliceMessage());
  ASSERT_FALSE(cancelled.ok());
  // Only the prefix is compared, because the rest is gpg's own wording and not the keyring's.
  EXPECT_THAT(cancelled.error().Message(), StartsWith("gpg decrypt failed: gpg: "));
}

// One's own public key comes from whatever holds it, never with a secret
// part, and what is encrypted to it the same keyring decrypts.
TEST_F(KeyringTest, OwnPublicKeyFromEachSource) {
  struct Case {
    const char* name;
    KeyringOpts opts;
    const char* passphrase;  // unlocked with it before the key is asked; null: not unlocked
    std::string fingerprint;
  };
  // The third case is unlocked with an empty passphrase and so stays in agent mode. The last one
  // knows its key only by a 16-digit ID and is never unlocked: it still yields the public key, but
  // the fingerprint returned with it is empty and not the short ID.
  const Case cases[] = {
      {"unlocked key file", {"file", files().bob, ""}, "", Keys().bob},
      {"key file not unlocked yet", {"file", files().alice_armored, ""}, nullptr, Keys().alice},
      {"GnuPG, agent mode", {"gpg", "", Keys().alice}, "", Keys().alice},
      {"GnuPG by key ID", {"gpg", "", Keys().alice.substr(24)}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keyring kr(c.opts);
    if (c.passphrase != nullptr) {
      ASSERT_TRUE(kr.Unlock(c.passphrase).ok());
    }
    auto own = kr.OwnPublicKey();
    ASSERT_TRUE(own.ok()) << own.error().Message();
    EXPECT_EQ(own->fingerprint, c.fingerprint);
    EXPECT_NE(own->armored.find("BEGIN PGP PUBLIC KEY BLOCK"), std::string::npos);
    EXPECT_EQ(own->armored.find("PRIVATE"), std::string::npos);
    // A keyring that was not unlocked can hand out its public key but would refuse to decrypt, so
    // the round trip is left to the unlocked ones.
    if (c.passphrase == nullptr) continue;
    auto sealed = EncryptToArmored(own->armored, "to myself\n", own->fingerprint);
    ASSERT_TRUE(sealed.ok()) << sealed.error().Message();
    auto back = kr.Decrypt(*sealed);
    ASSERT_TRUE(back.ok()) << back.error().Message();
    EXPECT_EQ(*back, "to myself\n");
  }

  // With neither a path nor an unlocked key there is nothing to take the public key from, and the
  // error is the same one that an unlock gives.
  Keyring none({"file", "", ""});
  auto missing = none.OwnPublicKey();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "secret key file is not configured");
}

// A passphrase that is not empty takes the other route for a GnuPG key: the secret key is exported
// from gpg with it and then held in the keyring. That is why a wrong passphrase shows up as a
// failed export, and why the agent is no longer used afterwards.
TEST_F(KeyringTest, LoopbackUnlockDecryptsInProcess) {
  Keyring kr({"gpg", "", Keys().alice});
  auto wrong = kr.Unlock("not it");
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error().Message(), StartsWith("gpg export failed: gpg: "));
  EXPECT_FALSE(kr.IsUnlocked());

  ASSERT_TRUE(kr.Unlock(SharedKeys::kAlicePass).ok());
  EXPECT_TRUE(kr.IsUnlocked());
  EXPECT_FALSE(kr.UsesAgent());
  EXPECT_EQ(kr.Fingerprint(), Keys().alice);
  // pinentry would cancel now: only an in-process decryption succeeds.
  Keys().home.SetPin("");
  auto got = kr.Decrypt(aliceMessage());
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, "for alice\n");
}

TEST_F(KeyringTest, KeyFilesUnlockOrFailWithTheirTexts) {
  const std::string& armored = Keys().alice_secret;
  const std::string binary = testing::ReadFile(files().alice_binary);
  struct Case {
    const char* name;
    std::string path;
    std::string passphrase;
    std::string want_error;  // empty: unlocks to want_fpr
    std::string want_fpr;
  };
  // A directory left from an earlier run serves as well as a new one, so mkdir may find it there.
  // The FIFO is removed first because mkfifo does not replace an existing name.
  const std::string dir = Keys().home.dir();
  ::mkdir((dir + "/a-dir").c_str(), 0700);
  ::unlink((dir + "/a-fifo").c_str());
  ::mkfifo((dir + "/a-fifo").c_str(), 0600);
  // A key without protection unlocks with any passphrase, while a protected one refuses an empty
  // passphrase just as it refuses a wrong one. The oversized file has 16,777,217 bytes, one more
  // than 16 MiB, and is refused for its size before its content is judged. Damaged text and
  // damaged binary data differ only in the reason given in parentheses.
  const Case cases[] = {
      {"armored, right passphrase", files().alice_armored, SharedKeys::kAlicePass, "",
       Keys().alice},
      {"binary, right passphrase", files().alice_binary, SharedKeys::kAlicePass, "", Keys().alice},
      {"wrong passphrase", files().alice_armored, "nope",
       "wrong passphrase or unable to unlock key", ""},
      {"empty passphrase on a protected key", files().alice_binary, "",
       "wrong passphrase or unable to unlock key", ""},
      {"unprotected, no passphrase", files().bob, "", "", Keys().bob},
      {"unprotected, any passphrase", files().bob, "anything", "", Keys().bob},
      {"public key only", files().alice_public, "x", "key material is not a private key", ""},
      {"no path", "", "x", "secret key file is not configured", ""},
      {"missing file", dir + "/missing.asc", "x",
       "cannot read secret key file: open " + dir + "/missing.asc: no such file or directory", ""},
      {"a directory", dir + "/a-dir", "x",
       "cannot read secret key file: read " + dir + "/a-dir: is a directory", ""},
      // Reading these would block, or never end, with the keyring's lock held.
      {"a FIFO", dir + "/a-fifo", "x",
       "cannot read secret key file: " + dir + "/a-fifo: not a regular file", ""},
      {"a device", "/dev/zero", "x", "cannot read secret key file: /dev/zero: not a regular file",
       ""},
      {"oversized", scratch("big", std::string((16 << 20) + 1, 'x')), "x",
       "cannot read secret key file: " + dir + "/big: file exceeds 16 MiB", ""},
      {"empty file", scratch("empty", ""), "x", "invalid secret key: no OpenPGP key found", ""},
      {"garbage", scratch("garbage", "hello\n"), "x",
       "invalid secret key: not a readable OpenPGP key (Bad state)", ""},
      {"truncated armored", scratch("trunc.asc", armored.substr(0, armored.size() / 2)), "x",
       "invalid secret key: not a readable OpenPGP key (Bad state)", ""},
      {"truncated binary", scratch("trunc.gpg", binary.substr(0, binary.size() / 2)), "x",
       "invalid secret key: not a readable OpenPGP key (Error reading file)", ""},
      {"binary noise", scratch("noise", std::string("\x95\xff\xff\x01\x02\x03", 6)), "x",
       "invalid secret key: not a readable OpenPGP key (Error reading file)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keyring kr({"file", c.path, ""});
    auto st = kr.Unlock(c.passphrase);
    if (!c.want_error.empty()) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().Message(), c.want_error);
      EXPECT_FALSE(kr.IsUnlocked());
      // A locked keyring falls back to the configured fingerprint, and none is configured here, so
      // an empty string shows that nothing of the failed key was kept.
      EXPECT_EQ(kr.Fingerprint(), "");
      continue;
    }
    ASSERT_TRUE(st.ok()) << st.error().Message();
    EXPECT_TRUE(kr.IsUnlocked());
    EXPECT_FALSE(kr.UsesAgent());
    EXPECT_EQ(kr.Fingerprint(), c.want_fpr);
  }
}

// The question is answered from the key file alone, without unlocking it. Unreadable data gives
// the same text as a failed unlock, but a file with only a public key is worded differently here
// than it is there.
TEST_F(KeyringTest, NeedsPassphraseTellsProtectedKeyFiles) {
  struct Case {
    const char* name;
    KeyringOpts opts;
    // Empty when the call is expected to fail; the error text is compared instead.
    std::optional<bool> want;
    std::string error;
  };
  const Case cases[] = {
      {"protected, armored", {"file", files().alice_armored, ""}, true, ""},
      {"protected, binary", {"file", files().alice_binary, ""}, true, ""},
      {"unprotected", {"file", files().bob, ""}, false, ""},
      {"public key",
       {"file", files().alice_public, ""},
       {},
       "key file does not contain a private key"},
      {"no path", {"file", "", ""}, {}, "secret key file is not configured"},
      {"garbage",
       {"file", scratch("np-garbage", "junk"), ""},
       {},
       "invalid secret key: not a readable OpenPGP key (Bad state)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Keyring kr(c.opts);
    auto got = kr.NeedsPassphrase();
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.error);
    }
  }
  // With GnuPG the answer is yes, without running it.
  testing::FakeGpg fake;
  // The fake comes first in the search path, so it is found before an installed gpg and would
  // count a call if one were made.
  ScopedPath path(fake.dir() + ":/usr/bin:/bin");
  Keyring kr({"gpg", "", ""});
  EXPECT_TRUE(*kr.NeedsPassphrase());
  EXPECT_EQ(fake.Calls(), 0);
}

// An unlock replaces the held key only once the new one has been opened. Decrypting after each
// failure shows that the key itself survived, and not just the unlocked flag.
TEST_F(KeyringTest, AFailedUnlockKeepsTheKeyUnlockedBefore) {
  std::string path = scratch("swap.asc", Keys().alice_secret);
  Keyring kr({"file", path, ""});
  ASSERT_TRUE(kr.Unlock(SharedKeys::kAlicePass).ok());
  // The two contents fail at different steps: the first is a readable key that refuses the
  // passphrase, the second cannot be parsed at all.
  for (std::string_view content :
       {std::string_view(Keys().alice_secret), std::string_view("junk")}) {
    WriteFile(path, content);
    EXPECT_FALSE(kr.Unlock("wrong").ok());
    EXPECT_TRUE(kr.IsUnlocked());
    EXPECT_EQ(kr.Fingerprint(), Keys().alice);
    auto got = kr.Decrypt(aliceMessage());
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, "for alice\n");
  }
}

TEST_F(KeyringTest, ClearAndSetConfigLockTheKeyring) {
  // The fingerprint plays no part in a file unlock. While unlocked, the keyring reports the key it
  // loaded; once locked, it reports this setting, normalized to ABCDEF01.
  Keyring kr({"file", files().alice_armored, "ab cd ef 01"});
  ASSERT_TRUE(kr.Unlock(SharedKeys::kAlicePass).ok());
  EXPECT_EQ(kr.Fingerprint(), Keys().alice);
  kr.Clear();
  EXPECT_FALSE(kr.IsUnlocked());
  EXPECT_EQ(kr.Fingerprint(), "ABCDEF01") << "the configured GnuPG key once locked";
  EXPECT_EQ(kr.Decrypt(aliceMessage()).error().Message(), kLocked);

  ASSERT_TRUE(kr.Unlock(SharedKeys::kAlicePass).ok());
  // The empty fields are treated differently: an empty source leaves "file" in place, while an
  // empty path overwrites the old one.
  kr.SetConfig({"", "", "12 34 56 78"});
  EXPECT_FALSE(kr.IsUnlocked());
  EXPECT_EQ(kr.ConfigSource(), "file") << "an empty source keeps the current one";
  EXPECT_EQ(kr.Path(), "");
  EXPECT_EQ(kr.GPGFingerprint(), "12345678");

  kr.SetPath(files().bob);
  ASSERT_TRUE(kr.Unlock("").ok());
  // Setting the path locks the keyring even when the path is the same, unlike SetConfig below,
  // which compares first.
  kr.SetPath(files().bob);
  EXPECT_FALSE(kr.IsUnlocked());
  EXPECT_EQ(kr.Path(), files().bob);
  EXPECT_EQ(kr.GPGFingerprint(), "12345678");

  // Settings saved with the same key keep it unlocked; another source does not.
  ASSERT_TRUE(kr.Unlock("").ok());
  // The comparison is made on normalized values, so "1234 5678" equals the stored 12345678 and the
  // key stays. The last call changes only the source, from file to auto, and that alone is enough
  // to lock.
  kr.SetConfig({"file", files().bob, "1234 5678"});
  EXPECT_TRUE(kr.IsUnlocked()) << "nothing about the key changed";
  kr.SetConfig({"", files().bob, "12345678"});
  EXPECT_TRUE(kr.IsUnlocked());
  kr.SetConfig({"auto", files().bob, "12345678"});
  EXPECT_FALSE(kr.IsUnlocked());
}

TEST_F(KeyringTest, DecryptChecksComeInOrder) {
  // This text would also fail the armor check, so getting the lock error proves which check runs
  // first.
  Keyring locked({"file", files().alice_armored, ""});
  EXPECT_EQ(locked.Decrypt("not a message").error().Message(), kLocked)
      << "the lock check comes first";

  Keyring kr({"file", files().alice_armored, ""});
  ASSERT_TRUE(kr.Unlock(SharedKeys::kAlicePass).ok());
  const std::string msg = aliceMessage();
  const std::string binary =
      Keys()
          .home
          .Gpg({"--batch", "--trust-model", "always", "--encrypt", "--recipient", Keys().alice},
               "x")
          .out.str();
  const std::string symmetric = Keys()
                                    .home
                                    .Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase",
                                          "pw", "--armor", "--symmetric"},
                                         "x")
                                    .out.str();
  const std::string signed_msg =
      Keys()
          .home
          .Gpg({"--batch", "--trust-model", "always", "--armor", "--local-user", Keys().bob,
                "--sign", "--encrypt", "--recipient", Keys().alice},
               "signed\n")
          .out.str();
  const std::string no_integrity_check = unprotectedMessage(Keys().alice, "altered\n");
  const std::string literal_only = literalMessage("never encrypted\n");
  // Newlines after the end of the armor leave the message valid while its size grows. The limit
  // counts the whole input, padding included: 262,144 bytes still decrypt and 262,145 are refused.
  std::string at_limit = msg;
  at_limit.resize(kMaxCiphertextBytes, '\n');
  std::string over_limit = msg;
  over_limit.resize(kMaxCiphertextBytes + 1, '\n');
  // The middle byte becomes A, or B if it was an A already, so the copy is certain to differ from
  // the original whatever was there.
  std::string corrupt = msg;
  corrupt[corrupt.size() / 2] = corrupt[corrupt.size() / 2] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the plaintext, or the error (a prefix when it ends in ": ")
    bool ok;
  };
  // Having the right key is not enough: data that was encrypted without an integrity check, or
  // never encrypted, is refused even though its text could be read. An unknown signer is no
  // obstacle, since the keyring holds only Alice's key and the signed text still comes back.
  const Case cases[] = {
      {"armored message", msg, "for alice\n", true},
      {"text around the armor", "Forwarded:\n\n" + msg + "\n-- \nsig\n", "for alice\n", true},
      {"exactly 256 KiB", at_limit, "for alice\n", true},
      {"one byte more", over_limit, "ciphertext exceeds size limit (256 KiB)", false},
      {"plain text", "hello", "message is not an armored OpenPGP encrypted message", false},
      {"binary message", binary, "message is not an armored OpenPGP encrypted message", false},
      {"for another key", Keys().home.EncryptTo(Keys().bob, "for bob"),
       "decryption failed — wrong key or corrupt message: No suitable key", false},
      {"corrupt", corrupt, "decryption failed — wrong key or corrupt message: ", false},
      {"only the armor line", "-----BEGIN PGP MESSAGE-----\n",
       "decryption failed — wrong key or corrupt message: Bad format", false},
      {"for a password", symmetric,
       "decryption failed — wrong key or corrupt message: Bad password", false},
      {"signed by a key we lack", signed_msg, "signed\n", true},
      {"no integrity check", no_integrity_check,
       "decryption failed — wrong key or corrupt message: message is not integrity protected",
       false},
      {"a literal packet only", literal_only,
       "decryption failed — wrong key or corrupt message: message is not encrypted", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = kr.Decrypt(c.text);
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok());
      if (HasSuffix(c.want, ": ")) {
        // Where a corrupted byte lands decides the library's words.
        EXPECT_THAT(got.error().Message(), StartsWith(c.want));
        // A prefix match alone would accept a message that stops at the colon, so this asks for
        // some reason after it.
        EXPECT_GT(got.error().Message().size(), c.want.size());
      } else {
        EXPECT_EQ(got.error().Message(), c.want);
      }
    }
  }
}

// The fuzz harness's key on both paths: its key file read in process, and
// the same key imported into a GnuPG home of its own, used through the agent.
struct BothPaths {
  // The members are initialized before this body runs, so the agent keyring exists before its key
  // is imported and its home selected. Callers unlock it afterwards, when gpg looks in the right
  // home.
  BothPaths(const std::string& key_file, const std::string& armored_key)
      : in_process({"file", key_file, ""}) {
    home.ImportSecret(armored_key, "");
    // Stays selected after this object is gone, until the next SetUp returns to the shared home.
    home.Use();
  }
  Keyring in_process;
  GpgHome home;
  // Must name the key in the file passed to the constructor, so replacing that key file means
  // changing this value too.
  Keyring agent{{"gpg", "", "1BB04677ADA80DF28FE3012ACC5F126EC5698D65"}};
};

// A message shows one plaintext: anything after the encrypted part (which
// anyone can append to a genuine message) is refused on both paths, and a
// second literal part inside the encryption by gpg. The in-process library
// shows the first literal part and hands over no view of the packets after
// it, so those cases run through gpg only.
TEST_F(KeyringTest, OnePlaintextPerMessage) {
  // The key is read from the source tree, so ZELVO_SOURCE_DIR has to be set in the environment of
  // the test.
  const std::string key_file =
      std::string(std::getenv("ZELVO_SOURCE_DIR")) + "/fuzz/plaintext_packets/key.asc";
  const std::string armored_key = testing::ReadFile(key_file);
  const auto seal_key = zelvo::testing::SealKeyFrom(armored_key);
  ASSERT_TRUE(seal_key.has_value());
  using zelvo::testing::Armor;
  using zelvo::testing::LiteralPacket;
  using zelvo::testing::Packet;
  // Encrypts packets exactly as given, which allows layouts that gpg would not write by itself.
  auto sealed = [&](std::string_view inner) { return zelvo::testing::Seal(inner, *seal_key); };
  // Compression algorithm 0 stores its packets as they are.
  auto stored = [](std::string_view inner) {
    // Tag 8 is a compressed data packet, whose first byte names the algorithm. The zero is built
    // with an explicit length because a string made from the literal "\0" would be empty.
    return Packet(8, std::string(1, '\0') + std::string(inner));
  };
  const std::string one = LiteralPacket("one\n");
  const std::string two = LiteralPacket("two\n");
  const std::string more = "gpg decrypt failed: message holds more than one plaintext";
  const std::string after = "message has data after its encrypted part";

  struct Case {
    const char* name;
    std::string message;  // armored
    std::string want;     // the plaintext, or the error
    bool ok;
    bool gpg_only;
  };
  // What counts is whether the extra packet sits inside or outside the call to sealed: sealed(one
  // + two) hides it in the encryption, sealed(one) + two leaves it behind. Even a marker packet,
  // which OpenPGP tells readers to ignore, is refused after the encrypted part, with the same text
  // on both paths.
  const Case cases[] = {
      {"one literal part", Armor(sealed(one)), "one\n", true, false},
      {"stored literal part", Armor(sealed(stored(one))), "one\n", true, false},
      {"two literal parts", Armor(sealed(one + two)), more, false, true},
      {"two inside a stored packet", Armor(sealed(stored(one + two))), more, false, true},
      {"a literal part after a stored one", Armor(sealed(stored(one) + two)), more, false, true},
      {"a literal part after the encryption", Armor(sealed(one) + two), after, false, false},
      {"a second encrypted part", Armor(sealed(one) + sealed(two)), after, false, false},
      {"a marker after the encryption", Armor(sealed(one) + Packet(10, "PGP")), after, false,
       false},
  };

  BothPaths paths(key_file, armored_key);
  ASSERT_TRUE(paths.in_process.Unlock("").ok());
  ASSERT_TRUE(paths.agent.Unlock("").ok());
  const Keyring& in_process = paths.in_process;
  const Keyring& agent = paths.agent;
  // Without this, a keyring that had quietly loaded the key itself would make the loop test the
  // in-process path twice.
  ASSERT_TRUE(agent.UsesAgent());

  for (const auto& c : cases) {
    for (const Keyring* kr : {&in_process, &agent}) {
      if (c.gpg_only && kr == &in_process) continue;
      SCOPED_TRACE(std::string(c.name) + (kr == &agent ? " (gpg)" : " (in process)"));
      auto got = kr->Decrypt(c.message);
      if (c.ok) {
        ASSERT_TRUE(got.ok()) << got.error().Message();
        EXPECT_EQ(*got, c.want);
      } else {
        ASSERT_FALSE(got.ok()) << *got;
        EXPECT_EQ(got.error().Message(), c.want);
      }
    }
  }
}

// 1.8 KB that inflate to 1 GiB: both paths refuse it at the limit, and gpg
// is stopped there instead of inflating the rest; it is gone when the call
// returns.
TEST_F(KeyringTest, CompressionBombStopsAtTheLimit) {
  const std::string dir = std::string(std::getenv("ZELVO_SOURCE_DIR")) + "/fuzz/plaintext_packets";
  const std::string key_file = dir + "/key.asc";
  const std::string armored_key = testing::ReadFile(key_file);
  const auto seal_key = zelvo::testing::SealKeyFrom(armored_key);
  ASSERT_TRUE(seal_key.has_value());
  // The corpus file holds bare packets. They are encrypted here, so each path has to decrypt
  // before it meets the data that inflates.
  const std::string bomb = zelvo::testing::Armor(
      zelvo::testing::Seal(testing::ReadFile(dir + "/corpus/zlib_bomb_nested"), *seal_key));

  BothPaths paths(key_file, armored_key);
  ASSERT_TRUE(paths.in_process.Unlock("").ok());
  ASSERT_TRUE(paths.agent.Unlock("").ok());
  const Keyring& in_process = paths.in_process;
  const Keyring& agent = paths.agent;
  for (const Keyring* kr : {&in_process, &agent}) {
    SCOPED_TRACE(kr == &agent ? "gpg" : "in process");
    auto got = kr->Decrypt(bomb);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), kPlaintextTooLarge);
    // Read right after the call, with no time allowed for a process to finish, so a gpg still
    // running would be counted.
    EXPECT_EQ(platform::RunningChildren(), 0);
  }
}

TEST_F(KeyringTest, DecryptedPlaintextIsLimitedTo128KiB) {
  Keyring kr({"file", files().bob, ""});
  ASSERT_TRUE(kr.Unlock("").ok());
  // Compressible text: the limit holds on what comes out, not what goes in.
  const std::string at_limit(kMaxPlaintextBytes, 'p');
  auto fits = kr.Decrypt(Keys().home.EncryptTo(Keys().bob, at_limit));
  ASSERT_TRUE(fits.ok()) << fits.error().Message();
  EXPECT_EQ(*fits, at_limit);
  // The sizes are 131,073 bytes, just past the limit, and 8 MiB, far past it. A run of one letter
  // compresses so well that even the larger message stays below the ciphertext limit, which would
  // otherwise refuse it first with another text.
  for (size_t size : {kMaxPlaintextBytes + 1, size_t{8} << 20}) {
    SCOPED_TRACE(size);
    auto over = kr.Decrypt(Keys().home.EncryptTo(Keys().bob, std::string(size, 'p')));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().Message(), kPlaintextTooLarge);
  }
}

// A decryption keeps the key it took: the keyring cleared and unlocked
// again while it runs (held at a gate inside it) changes nothing for it,
// and a decryption that starts while the keyring is locked is refused.
TEST_F(KeyringTest, ADecryptionInFlightKeepsItsKeyWhileTheKeyringChanges) {
  Keyring kr({"file", files().bob, ""});
  ASSERT_TRUE(kr.Unlock("").ok());
  const std::string plaintext(kMaxPlaintextBytes, 'q');
  const std::string msg = Keys().home.EncryptTo(Keys().bob, plaintext);

  // The first promise tells the test that the decryption has reached the gate; the second lets it
  // go on.
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The gate refers to locals of this test, so it must be removed before they go. Locals are
  // destroyed in reverse order: the gate is opened, the future waits for its thread, and only then
  // does this guard take the gate away.
  struct GateGuard {
    ~GateGuard() { SetDecryptGateForTest({}); }
  } guard;
  std::atomic<bool> first{true};
  SetDecryptGateForTest([&] {
    // The exchange returns true just once. A later decryption that reached the gate would
    // otherwise set the same promise again, which throws.
    if (!first.exchange(false)) return;  // only the first decryption waits
    inside.set_value();
    released.wait();
  });
  // The launch policy forces a separate thread. A deferred call would start only at get(), and the
  // wait for the gate below would never end.
  auto running = std::async(std::launch::async, [&] { return kr.Decrypt(msg); });
  // Let it go whatever happens below, so that the test never hangs on it.
  struct Release {
    std::promise<void>& p;
    // Prevents a second set_value, which would throw from the destructor and end the program.
    bool done = false;
    ~Release() {
      if (!done) p.set_value();
    }
  } open_gate{release};
  // From here on the decryption is known to be under way, so the Clear below cannot come before
  // it.
  inside.get_future().wait();

  // The gate stays closed until further down, so this call, the refused decryption and the new
  // unlock must all return while the first decryption is held. If any of them waited for it, the
  // test would hang.
  kr.Clear();
  auto locked = kr.Decrypt(msg);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error().Message(), kLocked);
  ASSERT_TRUE(kr.Unlock("").ok());

  release.set_value();
  open_gate.done = true;
  auto got = running.get();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(*got, plaintext);
  // Shows that the keyring unlocked in the meantime works for new decryptions and was not
  // disturbed when the old one finished.
  auto after = kr.Decrypt(msg);
  ASSERT_TRUE(after.ok()) << after.error().Message();
}

}  // namespace
}  // namespace zelvo::crypto
