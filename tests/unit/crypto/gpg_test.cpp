#include "crypto/gpg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "crypto/gpg_path.h"
#include "crypto/limits.h"
#include "unit/crypto/gpg_fixture.h"
#include "util/text.h"

namespace zelvo::crypto {
namespace {

using ::testing::ElementsAre;
using testing::FakeGpg;
using ::testing::HasSubstr;
using testing::Keys;
using testing::ScopedPath;
using testing::SharedKeys;
using ::testing::StartsWith;

constexpr const char* kNotFound = "gpg not found on PATH";
constexpr const char* kNotFoundListing =
    "gpg not found on PATH — install GnuPG to use the system keyring";

// ---------------------------------------------------------------------------
// Against the system's gpg

class SystemGpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
    SetGPGDisabled(false);
    Keys().home.Use();
    Keys().home.SetPin(SharedKeys::kAlicePass);
  }
};

TEST_F(SystemGpgTest, ListsEverySecretKeyWithItsDetails) {
  auto keys = ListGPGSecretKeys();
  ASSERT_TRUE(keys.ok()) << keys.error().Message();
  ASSERT_EQ(keys->size(), 2u);
  const auto& alice = (*keys)[0];
  EXPECT_EQ(alice.Fingerprint, Keys().alice);
  EXPECT_EQ(alice.KeyID, Keys().alice.substr(24));
  EXPECT_THAT(alice.UserIDs, ElementsAre("Alice <alice@example.invalid>"));
  EXPECT_EQ(alice.DisplayName(), "Alice <alice@example.invalid>");
  auto age = Time::Now().Sub(alice.Created);
  EXPECT_TRUE(age >= std::chrono::seconds(-5) && age < std::chrono::hours(1))
      << alice.Created.Format();
  EXPECT_EQ((*keys)[1].Fingerprint, Keys().bob);
}

TEST_F(SystemGpgTest, ExportsPublicAndSecretKeys) {
  // A key ID in lower case, split by a colon and spaces, selects the key.
  std::string id = ToLowerASCII(Keys().alice.substr(32));
  id.insert(4, " : ");
  auto pub = ExportGPGPublicKeyArmored(id);
  ASSERT_TRUE(pub.ok()) << pub.error().Message();
  EXPECT_THAT(*pub, StartsWith("-----BEGIN PGP PUBLIC KEY BLOCK-----"));

  auto loopback = ExportGPGSecretKeyArmored(Keys().alice, SharedKeys::kAlicePass);
  ASSERT_TRUE(loopback.ok()) << loopback.error().Message();
  EXPECT_THAT(std::string(loopback->view()), StartsWith("-----BEGIN PGP PRIVATE KEY BLOCK-----"));

  // Without a passphrase gpg-agent asks pinentry.
  auto agent = ExportGPGSecretKeyArmored(Keys().alice, "");
  ASSERT_TRUE(agent.ok()) << agent.error().Message();
  EXPECT_THAT(std::string(agent->view()), StartsWith("-----BEGIN PGP PRIVATE KEY BLOCK-----"));
}

TEST_F(SystemGpgTest, ExportFailuresCarryGpgsWords) {
  auto wrong = ExportGPGSecretKeyArmored(Keys().alice, "not the passphrase");
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error().Message(), StartsWith("gpg export failed: gpg: key "));
  EXPECT_THAT(wrong.error().Message(), HasSubstr("Bad passphrase"));

  Keys().home.SetPin("");  // pinentry cancels
  auto cancelled = ExportGPGSecretKeyArmored(Keys().alice, "");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_THAT(cancelled.error().Message(), StartsWith("gpg-agent/pinentry export failed (gpg: "));
  EXPECT_THAT(cancelled.error().Message(),
              HasSubstr("). Enter your passphrase below to use loopback mode"));

  // gpg exports nothing for an unknown key and still succeeds.
  auto pub = ExportGPGPublicKeyArmored("deadbeef");
  ASSERT_FALSE(pub.ok());
  EXPECT_EQ(pub.error().Message(), "gpg did not return a public key for DEADBEEF");
  auto sec = ExportGPGSecretKeyArmored("DEADBEEF", "x");
  ASSERT_FALSE(sec.ok());
  EXPECT_EQ(sec.error().Message(),
            "gpg did not return a secret key (wrong id, or pinentry cancelled)");
}

TEST_F(SystemGpgTest, DecryptsThroughTheAgent) {
  const std::string plaintext = "hello from gpg\n";
  const std::string msg = Keys().home.EncryptTo(Keys().alice, plaintext);
  for (const std::string& fpr : {Keys().alice, std::string()}) {
    SCOPED_TRACE("fingerprint '" + fpr + "'");
    auto got = DecryptWithGPG(msg, fpr);
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, plaintext);
  }
  Keys().home.SetPin("");
  auto cancelled = DecryptWithGPG(msg, Keys().alice);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_THAT(cancelled.error().Message(), StartsWith("gpg decrypt failed: gpg: "));
}

TEST_F(SystemGpgTest, RefusesWhatIsNotAnIntegrityProtectedMessage) {
  const std::string literal =
      Keys().home.Gpg({"--batch", "--armor", "--store"}, "never encrypted\n").out.str();
  auto plain = DecryptWithGPG(literal, Keys().alice);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Message(), "gpg decrypt failed: message is not encrypted");

  const std::string no_mdc = Keys()
                                 .home
                                 .Gpg({"--batch", "--trust-model", "always", "--rfc2440", "--armor",
                                       "--encrypt", "--recipient", Keys().alice},
                                      "altered\n")
                                 .out.str();
  auto altered = DecryptWithGPG(no_mdc, Keys().alice);
  ASSERT_FALSE(altered.ok());
  EXPECT_THAT(altered.error().Message(), StartsWith("gpg decrypt failed: gpg: "));
  EXPECT_THAT(altered.error().Message(), ::testing::Not(HasSubstr("[GNUPG:]")));
}

// The one test that makes the real RSA-4096 key: a few seconds of gpg.
TEST(GenerateAnonymousGPGKey, MakesAnRSA4096KeyUnderAPlaceholderIdentity) {
  if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
  testing::GpgHome home;
  home.Use();
  SetGPGDisabled(false);

  auto key = GenerateAnonymousGPGKey();
  ASSERT_TRUE(key.ok()) << key.error().Message();
  ASSERT_EQ(key->UserIDs.size(), 1u);
  EXPECT_THAT(key->UserIDs[0],
              ::testing::MatchesRegex("(Cedar Hollow|River Stone|North Gale|Quiet Ember|Maple "
                                      "Drift|Silver Dune|Copper Finch|Amber Vale) <[a-z]+\\.[a-z]+"
                                      "@[a-z.]+\\.invalid>"));
  EXPECT_EQ(key->Fingerprint.size(), 40u);

  std::string listing =
      home.Gpg({"--with-colons", "--fixed-list-mode", "--list-secret-keys", key->Fingerprint})
          .out.str();
  // sec: RSA (1), 4096 bits, signing only, with an expiry; ssb: RSA 4096 for encryption.
  EXPECT_THAT(listing,
              ::testing::ContainsRegex("(^|\n)sec:u:4096:1:[0-9A-F]+:[0-9]+:[0-9]+::u:::s"))
      << listing;
  EXPECT_THAT(listing, ::testing::ContainsRegex("\nssb:u:4096:1:[0-9A-F]+:[0-9]+:[0-9]+:::::e"));
  // No passphrase: gpg exports it in loopback mode with an empty one.
  home.Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--export-secret-keys",
            key->Fingerprint});
}

// ---------------------------------------------------------------------------
// Against a stand-in gpg that records its calls

class FakeGpgTest : public ::testing::Test {
 protected:
  FakeGpg fake_;
  ScopedPath path_{fake_.dir() + ":/usr/bin:/bin"};
};

TEST_F(FakeGpgTest, CommandLinesAndInputAreExact) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"list",
       [] { (void)ListGPGSecretKeys(); },
       {"--list-secret-keys", "--with-colons", "--fixed-list-mode"},
       ""},
      {"public export",
       [] { (void)ExportGPGPublicKeyArmored("ab cd:EF 12"); },
       {"--batch", "--yes", "--armor", "--export", "--", "ABCDEF12"},
       ""},
      {"secret export with passphrase",
       [] { (void)ExportGPGSecretKeyArmored("0123456789abcdef", "pass word"); },
       {"--batch", "--yes", "--pinentry-mode", "loopback", "--passphrase-fd", "0", "--armor",
        "--export-secret-keys", "--", "0123456789ABCDEF"},
       "pass word\n"},
      // Runs that may prompt go first without a pinentry (and report on
      // standard error why they failed); this one succeeds at once.
      {"secret export through the agent",
       [] { (void)ExportGPGSecretKeyArmored("0123456789abcdef", ""); },
       {"--pinentry-mode", "error", "--status-fd", "2", "--armor", "--export-secret-keys", "--",
        "0123456789ABCDEF"},
       ""},
      {"decrypt with key",
       [] { (void)DecryptWithGPG("CIPHER", "0123ABCD"); },
       {"--pinentry-mode", "error", "--status-fd", "2", "--try-secret-key", "0123ABCD",
        "--decrypt"},
       "CIPHER"},
      {"decrypt without key",
       [] { (void)DecryptWithGPG("CIPHER", ""); },
       {"--pinentry-mode", "error", "--status-fd", "2", "--decrypt"},
       "CIPHER"},
  };
  int call = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.call();
    ASSERT_EQ(fake_.Calls(), ++call);
    EXPECT_EQ(fake_.Args(call), c.args);
    EXPECT_EQ(fake_.Stdin(call), c.input);
  }
}

TEST_F(FakeGpgTest, DecryptionNeedsStatusLinesThatReportAnIntegrityCheck) {
  // A gpg told to ignore a missing integrity check (ignore-mdc-error in its
  // options) succeeds; only its status lines tell.
  constexpr std::string_view kBegin =
      "[GNUPG:] BEGIN_DECRYPTION\n[GNUPG:] DECRYPTION_INFO 2 9 0\n[GNUPG:] PLAINTEXT 62 0\n";
  struct Case {
    const char* name;
    std::string err;
    std::string want;  // empty: the plaintext comes back
  };
  const Case cases[] = {
      {"checked",
       std::string(kBegin) + "[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] GOODMDC\n"
                             "[GNUPG:] END_DECRYPTION\n",
       ""},
      {"authenticated encryption",
       "[GNUPG:] DECRYPTION_INFO 0 9 2\n[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] END_DECRYPTION\n", ""},
      {"no check",
       "gpg: WARNING: message was not integrity protected\n"
       "[GNUPG:] DECRYPTION_INFO 0 3 0\n[GNUPG:] DECRYPTION_OKAY\n",
       "gpg decrypt failed: message is not integrity protected"},
      {"check failed but ignored",
       std::string(kBegin) + "[GNUPG:] BADMDC\n"
                             "[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] GOODMDC\n",
       "gpg decrypt failed: message is not integrity protected"},
      {"a literal packet", "[GNUPG:] PLAINTEXT 62 0\n[GNUPG:] PLAINTEXT_LENGTH 5\n",
       "gpg decrypt failed: message is not encrypted"},
      {"no status at all", "", "gpg decrypt failed: message is not encrypted"},
      {"status words inside other text", "gpg: [GNUPG:] DECRYPTION_OKAY GOODMDC\n",
       "gpg decrypt failed: message is not encrypted"},
  };
  fake_.SetStdout("plain");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetStderr(c.err);
    auto got = DecryptWithGPG("CIPHER", "");
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(*got, "plain");
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
  // A failing gpg's own words come without the status lines.
  fake_.SetStatus(2);
  fake_.SetStderr(
      "[GNUPG:] BEGIN_DECRYPTION\ngpg: decryption failed: No secret key\n"
      "[GNUPG:] DECRYPTION_FAILED\n");
  EXPECT_EQ(DecryptWithGPG("CIPHER", "").error().Message(),
            "gpg decrypt failed: gpg: decryption failed: No secret key");
}

TEST_F(FakeGpgTest, ShortIDsAreRefusedBeforeGpgRuns) {
  auto pub = ExportGPGPublicKeyArmored("ab cd:ef");
  auto sec = ExportGPGSecretKeyArmored("abc def", "pw");
  for (const auto* err : {&pub.error(), &sec.error()}) {
    EXPECT_EQ(err->Message(), "invalid key fingerprint/id");
  }
  EXPECT_EQ(fake_.Calls(), 0);
}

TEST_F(FakeGpgTest, SwitchedOffOrMissingGpgRunsNothing) {
  auto check = [&](const char* why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(ListGPGSecretKeys().error().Message(), kNotFoundListing);
    EXPECT_EQ(ExportGPGPublicKeyArmored(Keys().alice).error().Message(), kNotFound);
    EXPECT_EQ(ExportGPGSecretKeyArmored(Keys().alice, "pw").error().Message(), kNotFound);
    EXPECT_EQ(DecryptWithGPG("x", "").error().Message(), kNotFound);
    EXPECT_EQ(GenerateAnonymousGPGKey().error().Message(), kNotFound);
    EXPECT_EQ(fake_.Calls(), 0);
  };
  SetGPGDisabled(true);
  check("switched off");
  ScopedPath empty("/nonexistent");
  check("not on PATH");
}

TEST_F(FakeGpgTest, FailuresCarryShortenedStandardErrorOrTheExitStatus) {
  const std::string tail(60, 'z');
  // 250 bytes over five lines, with a carriage return that stays.
  std::string long_err = "  " + std::string(45, 'a') + "\n" + std::string(47, 'b') + "\r\n" +
                         std::string(48, 'c') + "\n" + std::string(48, 'd') + "\n" + tail + "\n";
  ASSERT_EQ(long_err.size(), 256u);
  std::string trimmed = std::string(TrimSpace(long_err));
  for (char& ch : trimmed) ch = ch == '\n' ? ' ' : ch;
  const std::string long_detail = trimmed.substr(0, 200) + "…";

  struct Op {
    const char* name;
    std::function<Error()> run;
    std::string format;  // "%s" stands for the detail
  };
  const Op ops[] = {
      {"public export", [] { return ExportGPGPublicKeyArmored("ABCDEF12").error(); },
       "gpg export public key failed: %s"},
      {"secret export", [] { return ExportGPGSecretKeyArmored("ABCDEF12", "pw").error(); },
       "gpg export failed: %s"},
      {"agent export", [] { return ExportGPGSecretKeyArmored("ABCDEF12", "").error(); },
       "gpg-agent/pinentry export failed (%s). Enter your passphrase below to use loopback "
       "mode"},
      {"decrypt", [] { return DecryptWithGPG("x", "").error(); }, "gpg decrypt failed: %s"},
      {"generate", [] { return GenerateAnonymousGPGKey().error(); }, "gpg generate-key failed: %s"},
  };
  struct Detail {
    const char* name;
    std::string err;
    std::string want;
  };
  const Detail details[] = {
      {"long error output", long_err, long_detail},
      {"empty error output", " \n", "exit status 2"},
      {"short error output", "gpg: no secret key\n", "gpg: no secret key"},
  };
  fake_.SetStatus(2);
  for (const auto& d : details) {
    fake_.SetStderr(d.err);
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(d.name) + ", " + op.name);
      std::string want = op.format;
      want.replace(want.find("%s"), 2, d.want);
      EXPECT_EQ(op.run().Message(), want);
    }
  }
  // The listing reports the run error, never gpg's words.
  EXPECT_EQ(ListGPGSecretKeys().error().Message(), "gpg list-secret-keys failed: exit status 2");
}

TEST_F(FakeGpgTest, OutputWithoutTheExpectedBlockIsRefused) {
  fake_.SetStdout("gpg: WARNING: nothing exported\n");
  EXPECT_EQ(ExportGPGPublicKeyArmored("0123 4567 89ab cdef").error().Message(),
            "gpg did not return a public key for 89ABCDEF");
  EXPECT_EQ(ExportGPGSecretKeyArmored("0123456789abcdef", "").error().Message(),
            "gpg did not return a secret key (wrong id, or pinentry cancelled)");
  fake_.SetStdout("-----BEGIN PGP SECRET KEY BLOCK-----\n");
  EXPECT_TRUE(ExportGPGSecretKeyArmored("0123456789abcdef", "").ok());
}

TEST_F(FakeGpgTest, DecryptedOutputIsLimitedTo128KiB) {
  fake_.SetStderr("[GNUPG:] DECRYPTION_OKAY\n[GNUPG:] GOODMDC\n");
  fake_.SetStdout(std::string(131072, 'p'));
  auto fits = DecryptWithGPG("x", "");
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(fits->size(), 131072u);
  fake_.SetStdout(std::string(131073, 'p'));
  EXPECT_EQ(DecryptWithGPG("x", "").error().Message(), kPlaintextTooLarge);
}

std::string fpr(char c) { return std::string(40, c); }

TEST_F(FakeGpgTest, ListingParserFollowsTheRecordRules) {
  struct Want {
    std::string fingerprint;
    std::string key_id;
    std::vector<std::string> uids;
    int64_t created;  // 0: unset
  };
  struct Case {
    const char* name;
    std::string listing;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"key with subkey",
       "sec:u:255:22:AAAAAAAAAAAAAAAA:1700000000:::u:::scESC:::+::ed25519:::0:\n"
       "fpr:::::::::" +
           fpr('A') +
           ":\n"
           "uid:u::::1700000000::HASH::Alice \\x3a A <a@b.invalid>::::::::::0:\n"
           "uid:u::::1700000000::HASH::Second::::::::::0:\n"
           "ssb:u:255:18:BBBBBBBBBBBBBBBB:1700000000::::::e:::+::cv25519::\n"
           "fpr:::::::::" +
           fpr('B') + ":\n",
       {{fpr('A'), "AAAAAAAAAAAAAAAA", {"Alice \\x3a A <a@b.invalid>", "Second"}, 1700000000}}},
      {"nine fields are ignored, ten are read",
       "sec:u:1:2:K1:5:7:8:9\n"
       "sec:u:1:2:K2:5:7:8:9:\n"
       "fpr:::::::::" +
           fpr('C') + ":\n",
       {{fpr('C'), "K2", {}, 5}}},
      {"carriage returns before line feeds",
       "sec:u:1:2:K:5::::::\r\nfpr:::::::::" + fpr('d') + "\r\nuid:::::::::Name\r\n",
       {{fpr('D'), "K", {"Name"}, 5}}},
      {"key without fingerprint is dropped, uids before any key ignored",
       "uid:::::::::Orphan:\n"
       "sec:u:1:2:K1:5::::::\nuid:::::::::Lost:\n"
       "sec:u:1:2:K2:6::::::\nfpr:::::::::" +
           fpr('E') + ":\nuid::::::::::\n",
       {{fpr('E'), "K2", {}, 6}}},
      {"a short fingerprint gives way to the first 40-character one",
       "sec:u:1:2:K:5::::::\nfpr:::::::::abc:\nfp2:::::::::" + fpr('f') +
           ":\nfpr:::::::::" + fpr('1') + ":\n",
       {{fpr('F'), "K", {}, 5}}},
      {"creation that is not a number stays unset",
       "sec:u:1:2:K1:soon::::::\nfpr:::::::::" + fpr('2') +
           ":\n"
           "sec:u:1:2:K2:::::::\nfpr:::::::::" +
           fpr('3') +
           ":\n"
           "sec:u:1:2:K3: 42x::::::\nfpr:::::::::" +
           fpr('4') + ":\n",
       {{fpr('2'), "K1", {}, 0}, {fpr('3'), "K2", {}, 0}, {fpr('4'), "K3", {}, 42}}},
      {"a line of exactly 64 KiB is read",
       "sec:u:1:2:K:5::::::\nfpr:::::::::" + fpr('5') +
           ":\nuid:::::::::" + std::string(65536 - 12, 'u') + "\n",
       {{fpr('5'), "K", {std::string(65536 - 12, 'u')}, 5}}},
      {"no trailing line feed",
       "sec:u:1:2:K:5::::::\nfpr:::::::::" + fpr('6') + ":",
       {{fpr('6'), "K", {}, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.SetStdout(c.listing);
    auto keys = ListGPGSecretKeys();
    ASSERT_TRUE(keys.ok()) << keys.error().Message();
    ASSERT_EQ(keys->size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const auto& k = (*keys)[i];
      EXPECT_EQ(k.Fingerprint, c.want[i].fingerprint);
      EXPECT_EQ(k.KeyID, c.want[i].key_id);
      EXPECT_EQ(k.UserIDs, c.want[i].uids);
      if (c.want[i].created == 0) {
        EXPECT_TRUE(k.Created.IsZero());
      } else {
        EXPECT_EQ(k.Created.Unix(), c.want[i].created);
      }
    }
  }
}

TEST_F(FakeGpgTest, OverlongListingLineFailsTheListing) {
  fake_.SetStdout("sec:u:1:2:K:5::::::\nfpr:::::::::" + fpr('7') +
                  ":\nuid:::::::::" + std::string(65536, 'u') + "\n");
  auto keys = ListGPGSecretKeys();
  ASSERT_FALSE(keys.ok());
  EXPECT_EQ(keys.error().Message(), "gpg listing line exceeds 64 KiB");
}

TEST_F(FakeGpgTest, GenerationFeedsTheParametersAndReturnsTheNewKey) {
  auto key = [](char c, int created) {
    return "sec:u:1:2:K" + std::string(1, c) + ":" + std::to_string(created) +
           "::::::\nfpr:::::::::" + fpr(c) + ":\n";
  };
  fake_.SetStdoutFor(1, key('A', 100));
  fake_.SetStdoutFor(3, key('A', 100) + key('B', 50) + key('C', 300));
  auto got = GenerateAnonymousGPGKey();
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_EQ(got->Fingerprint, fpr('B')) << "the first new key in listing order";

  EXPECT_EQ(fake_.Args(2), (std::vector<std::string>{"--batch", "--yes", "--generate-key"}));
  EXPECT_THAT(fake_.Stdin(2),
              ::testing::MatchesRegex("%echo Generating OpenPGP key\n"
                                      "Key-Type: RSA\n"
                                      "Key-Length: 4096\n"
                                      "Key-Usage: sign\n"
                                      "Subkey-Type: RSA\n"
                                      "Subkey-Length: 4096\n"
                                      "Subkey-Usage: encrypt\n"
                                      "Name-Real: [A-Z][a-z]+ [A-Z][a-z]+\n"
                                      "Name-Email: [a-z]+\\.[a-z]+@[a-z.]+\\.invalid\n"
                                      "Expire-Date: 5y\n"
                                      "%no-protection\n"
                                      "%commit\n"
                                      "%echo done\n"));
}

TEST_F(FakeGpgTest, GenerationWithoutANewFingerprintPicksTheNewestKey) {
  auto key = [](char c, const std::string& created) {
    return "sec:u:1:2:K:" + created + "::::::\nfpr:::::::::" + fpr(c) + ":\n";
  };
  struct Case {
    const char* name;
    std::string after;
    std::string want;  // empty: the "could not be listed" error
  };
  const Case cases[] = {
      {"newest wins", key('A', "100") + key('B', "300") + key('C', "200"), fpr('B')},
      {"a tie keeps the earlier", key('A', "300") + key('B', "300"), fpr('A')},
      {"unknown dates lose", key('A', "") + key('B', "1"), fpr('B')},
      {"nothing listed", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every listing, before and after, shows the same keys.
    fake_.SetStdout(c.after);
    auto got = GenerateAnonymousGPGKey();
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(),
                "key generated but could not be listed — check: gpg --list-secret-keys");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      EXPECT_EQ(got->Fingerprint, c.want);
    }
  }
}

}  // namespace
}  // namespace zelvo::crypto
