#include "crypto/encrypt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto/limits.h"
#include "unit/crypto/gpg_fixture.h"

namespace zelvo::crypto {
namespace {

using ::testing::HasSubstr;
using std::string_literals::operator""s;
using testing::Keys;
using ::testing::StartsWith;

class EncryptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
    Keys().home.Use();
  }
  static const std::string& bobPublic() {
    static const std::string key = Keys().home.ExportPublic(Keys().bob);
    return key;
  }
};

TEST_F(EncryptTest, GpgDecryptsWhatWeEncryptToArmoredOrBinaryKeys) {
  const std::string plaintext = "Grüße — a message\n\twith\0 a NUL"s;
  for (bool armored : {true, false}) {
    SCOPED_TRACE(armored ? "armored key" : "binary key");
    auto msg = EncryptToArmored(Keys().home.ExportPublic(Keys().bob, armored), plaintext);
    ASSERT_TRUE(msg.ok()) << msg.error().Message();
    EXPECT_THAT(*msg, StartsWith("-----BEGIN PGP MESSAGE-----"));

    auto dec = Keys().home.Gpg({"--batch", "--verbose", "--decrypt"}, *msg);
    EXPECT_EQ(dec.out.view(), plaintext);
    EXPECT_THAT(dec.err, HasSubstr("gpg: AES256 encrypted data"));
    EXPECT_THAT(dec.err, ::testing::Not(HasSubstr("signature")));
    auto packets = Keys().home.Gpg({"--batch", "--list-packets"}, *msg);
    EXPECT_THAT(packets.out.str(), HasSubstr(":compressed packet: algo=2"));  // ZLIB
  }
}

TEST_F(EncryptTest, AnEmptyPlaintextIsAMessageToo) {
  auto msg = EncryptToArmored(bobPublic(), "");
  ASSERT_TRUE(msg.ok()) << msg.error().Message();
  auto dec = Keys().home.Gpg({"--batch", "--decrypt"}, *msg);
  EXPECT_EQ(dec.out.view(), "");
}

TEST_F(EncryptTest, SizeLimitsAreCheckedFirstAndInOrder) {
  const std::string at_limit(kMaxPlaintextBytes, 'p');
  const std::string over_limit(kMaxPlaintextBytes + 1, 'p');
  // A valid key padded past its limit: refused without being parsed.
  std::string padded_key = bobPublic();
  padded_key.resize(kMaxPublicKeyBytes + 1, '\n');

  auto fits = EncryptToArmored(bobPublic(), at_limit);
  ASSERT_TRUE(fits.ok()) << fits.error().Message();
  EXPECT_EQ(Keys().home.Gpg({"--batch", "--decrypt"}, *fits).out.size(), kMaxPlaintextBytes);

  struct Case {
    const char* name;
    std::string key;
    const std::string* plaintext;
    std::string want;
  };
  const Case cases[] = {
      {"plaintext one byte over", bobPublic(), &over_limit,
       "plaintext exceeds size limit (128 KiB)"},
      {"both over: plaintext first", padded_key, &over_limit,
       "plaintext exceeds size limit (128 KiB)"},
      {"public key one byte over", padded_key, &at_limit, "public key exceeds size limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = EncryptToArmored(c.key, *c.plaintext);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST_F(EncryptTest, UnusableRecipientKeysAreRefused) {
  const std::string key = bobPublic();
  testing::GpgHome other;
  other.Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
             "Sign Only <o@example.invalid>", "ed25519", "sign", "never"});
  std::string sign_only = other.Gpg({"--armor", "--export", "Sign Only"}).out.str();

  struct Case {
    const char* name;
    std::string key;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", "invalid recipient public key: no OpenPGP key found"},
      {"garbage", "this is not a key\n",
       "invalid recipient public key: not a readable OpenPGP key (Bad state)"},
      {"truncated", key.substr(0, key.size() / 2),
       "invalid recipient public key: not a readable OpenPGP key (Bad state)"},
      {"a message, not a key", Keys().home.EncryptTo(Keys().bob, "x"),
       "invalid recipient public key: not a readable OpenPGP key (Bad state)"},
      {"key that cannot encrypt", sign_only,
       "encrypt setup failed: the key has no usable encryption key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = EncryptToArmored(c.key, "hello");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace zelvo::crypto
