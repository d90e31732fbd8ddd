// gpg runs that may ask for a passphrase: the terminal is lent out only when
// gpg says it needed a pinentry, never when the agent has the passphrase.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "crypto/gpg.h"
#include "crypto/gpg_path.h"
#include "unit/crypto/gpg_fixture.h"

namespace zelvo::crypto {
namespace {

using testing::FakeGpg;
using testing::GpgHome;
using ::testing::HasSubstr;
using testing::Keys;
using ::testing::Not;
using testing::ScopedPath;
using testing::SharedKeys;

// Each row is one status text and the answer expected. 67108949 is 4 * 2^24 + 85 and 33554517 is 2
// * 2^24 + 85: the low part is the same and only the component above it differs, so both must
// count. 67108881 is 4 * 2^24 + 17, another error from the same component, and must not.
TEST(NeededPinentryTest, ReadsGnuPGsErrorStatus) {
  struct Case {
    const char* name;
    const char* status;
    bool want;
  };
  const Case cases[] = {
      {"decryption without pinentry", "[GNUPG:] ERROR pkdecrypt_failed 67108949\n", true},
      {"export without pinentry", "[GNUPG:] ERROR export_keys.secret 67108949\n", true},
      {"the code from another component", "[GNUPG:] ERROR pkdecrypt_failed 33554517\n", true},
      {"among other lines, with CR LF",
       "gpg: encrypted with 255-bit ECDH key\r\n[GNUPG:] ENC_TO 1 18 0\r\n"
       "[GNUPG:] ERROR pkdecrypt_failed 67108949\r\n[GNUPG:] DECRYPTION_FAILED\r\n",
       true},
      {"last line without a line feed", "[GNUPG:] ERROR pkdecrypt_failed 67108949", true},
      {"no secret key", "[GNUPG:] NO_SECKEY E85B489F5D53A42B\n", false},
      {"another error code", "[GNUPG:] ERROR pkdecrypt_failed 67108881\n", false},
      {"gpg's words only", "gpg: public key decryption failed: No pinentry\n", false},
      {"status text not at the start of a line", "x [GNUPG:] ERROR a 67108949\n", false},
      {"a code that is not a number", "[GNUPG:] ERROR a 67108949x\n", false},
      {"nothing", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the trace names
    // the row that failed.
    EXPECT_EQ(NeededPinentry(c.status), c.want);
  }
}

// Counts how often the terminal is lent and whether it was given back.
class LenderTest : public ::testing::Test {
 protected:
  // The lender captures the shared pointers by value, so the counters stay alive for as long as
  // the lender or a handle it gave out does, even past the end of the fixture.
  void SetUp() override {
    lent_ = std::make_shared<std::atomic<int>>(0);
    held_ = std::make_shared<std::atomic<int>>(0);
    SetPinentryTerminalLender([lent = lent_, held = held_] {
      ++*lent;
      ++*held;
      // A shared_ptr made from nullptr with a deleter still owns something: the deleter runs when
      // the last copy goes. That is how a returned terminal shows up in the count without any real
      // terminal.
      return std::shared_ptr<void>(nullptr, [held](void*) { --*held; });
    });
  }
  // The lender is installed through a free function, not in the fixture, so it has to be taken out
  // again before the next test.
  void TearDown() override { SetPinentryTerminalLender({}); }

  // lent() is a running total that never goes down within a test, while held() is the number of
  // loans still out. The tests therefore expect 1, 2, 3 from the first and 0 from the second.
  int lent() const { return *lent_; }
  int held() const { return *held_; }

 private:
  std::shared_ptr<std::atomic<int>> lent_, held_;
};

class SystemGpgLenderTest : public LenderTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so without gpg the test fails
    // here with a clear reason; TearDown still runs.
    if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
    LenderTest::SetUp();
    SetGPGDisabled(false);
  }
};

// The steps share one running count, so their order matters: Bob's decryption leaves it at 0,
// Alice's makes it 1, her export 2 and the cancelled prompt 3.
TEST_F(SystemGpgLenderTest, LendsTheTerminalOnlyForAPassphraseTheAgentLacks) {
  // The shared home's agent caches nothing: every use of Alice's key asks.
  Keys().home.Use();
  Keys().home.SetPin(SharedKeys::kAlicePass);

  const std::string to_bob = Keys().home.EncryptTo(Keys().bob, "for bob\n");
  auto bob = DecryptWithGPG(to_bob, Keys().bob);
  ASSERT_TRUE(bob.ok()) << bob.error().Message();
  EXPECT_EQ(*bob, "for bob\n");
  EXPECT_EQ(lent(), 0) << "an unprotected key never asks";

  const std::string to_alice = Keys().home.EncryptTo(Keys().alice, "for alice\n");
  auto alice = DecryptWithGPG(to_alice, Keys().alice);
  ASSERT_TRUE(alice.ok()) << alice.error().Message();
  EXPECT_EQ(*alice, "for alice\n");
  EXPECT_EQ(lent(), 1);

  auto exported = ExportGPGSecretKeyArmored(Keys().alice, "");
  ASSERT_TRUE(exported.ok()) << exported.error().Message();
  EXPECT_EQ(lent(), 2);
  EXPECT_EQ(held(), 0) << "the terminal comes back after each run";

  // A cancelled prompt fails with gpg's words and gives the terminal back too.
  Keys().home.SetPin("");
  // The same ciphertext that opened above, so the empty PIN is the only thing that changed. The
  // failed run still counts as a loan.
  auto cancelled = DecryptWithGPG(to_alice, Keys().alice);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_THAT(cancelled.error().Message(), ::testing::StartsWith("gpg decrypt failed: gpg: "));
  EXPECT_EQ(lent(), 3);
  EXPECT_EQ(held(), 0);
}

TEST_F(SystemGpgLenderTest, ACachedPassphraseNeverLendsTheTerminal) {
  GpgHome home;
  // As the shared homes, but this agent keeps a passphrase once it has it.
  testing::WriteFile(home.dir() + "/gpg-agent.conf",
                     "allow-loopback-pinentry\npinentry-program " + home.dir() +
                         "/pinentry\ndefault-cache-ttl 600\nmax-cache-ttl 600\n"
                         "s2k-count 65536\n");
  // gpg-agent reads its configuration when it starts, so the file is written before the key
  // generation below, the first command here that needs an agent.
  home.Use();
  const std::string carol = home.GenerateKey("Carol <carol@example.invalid>", "carol's words");
  home.SetPin("carol's words");
  const std::string msg = home.EncryptTo(carol, "secret\n");

  ASSERT_TRUE(DecryptWithGPG(msg, carol).ok());
  EXPECT_EQ(lent(), 1) << "the first use asks";
  home.SetPin("");  // a prompt now would cancel
  // With the PIN emptied, a prompt would make these decryptions fail. Success shows that the cache
  // answered, and the unchanged count shows that no terminal was lent for it.
  for (int i = 0; i < 2; ++i) {
    auto again = DecryptWithGPG(msg, carol);
    ASSERT_TRUE(again.ok()) << again.error().Message();
    EXPECT_EQ(*again, "secret\n");
  }
  EXPECT_EQ(lent(), 1) << "the agent had the passphrase: nothing asked";
}

TEST_F(SystemGpgLenderTest, OtherFailuresKeepGpgsOwnReasonAndLendNothing) {
  GpgHome empty;  // holds no secret key at all
  const std::string msg = Keys().home.EncryptTo(Keys().alice, "not for this home\n");
  // The switch comes after the encryption, which needs Alice's public key from the shared home.
  empty.Use();
  auto got = DecryptWithGPG(msg, "");
  ASSERT_FALSE(got.ok());
  // Compared in full, so a status line or any other extra text in the message would fail the test.
  EXPECT_EQ(got.error().Message(), "gpg decrypt failed: gpg: decryption failed: No secret key");
  EXPECT_EQ(lent(), 0);

  auto exported = ExportGPGSecretKeyArmored("0123456789ABCDEF", "");
  ASSERT_FALSE(exported.ok());
  EXPECT_THAT(exported.error().Message(), Not(HasSubstr("[GNUPG:]")));
  EXPECT_EQ(lent(), 0);
}

class FakeGpgLenderTest : public LenderTest {
 protected:
  // Declared before path_, whose initializer reads fake_.dir(): members are built in this order
  // and destroyed in reverse. The fake's directory comes first in the list, so its gpg is found
  // before an installed one.
  FakeGpg fake_;
  ScopedPath path_{fake_.dir() + ":/usr/bin:/bin"};
};

// The fake gives the same status and exit code on each call. The first run reports the missing
// pinentry and leads to a second one with the terminal lent; that one fails too, and no third run
// follows.
TEST_F(FakeGpgLenderTest, TheRunThatMayAskIsTheUsualOne) {
  fake_.SetStderr("[GNUPG:] ERROR pkdecrypt_failed 67108949\n");
  fake_.SetStatus(2);
  (void)DecryptWithGPG("CIPHER", "0123ABCD");
  // ASSERT, because the checks below read the record of the second call.
  ASSERT_EQ(fake_.Calls(), 2);
  EXPECT_EQ(fake_.Args(2),
            (std::vector<std::string>{"--try-secret-key", "0123ABCD", "--quiet", "--decrypt"}));
  // The first run was given the ciphertext already, so the second has to be fed it again from the
  // start.
  EXPECT_EQ(fake_.Stdin(2), "CIPHER");
  EXPECT_EQ(lent(), 1);
  EXPECT_EQ(held(), 0);
}

}  // namespace
}  // namespace zelvo::crypto
