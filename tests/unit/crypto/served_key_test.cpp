/*
 * Runs a real gpg to check that a key handed out by a service is accepted only if it is the one
 * asked for, and that encryption then goes to that key alone. The first test feeds CheckServedKey
 * exports from the shared home and from a throwaway one, among them a certificate spliced together
 * with packetsFrom. The second passes an accepted key on to EncryptToRecipient, then changes the
 * record to see it refused.
 */
#include "crypto/served_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto/fingerprint.h"
#include "unit/crypto/gpg_fixture.h"

namespace zelvo::crypto {
namespace {

using ::testing::HasSubstr;
using testing::Keys;

// The packets of a binary key export from the first one with `tag` on.
std::string packetsFrom(const std::string& bytes, int tag) {
  // Reads one header at a time and jumps over the body, in either header format, until the tag
  // fits.
  size_t at = 0;
  while (at < bytes.size()) {
    const auto ctb = static_cast<unsigned char>(bytes[at]);
    size_t header = 0;
    size_t length = 0;
    int this_tag = 0;
    if ((ctb & 0x40) != 0) {  // new format: one-, two- or five-byte length
      this_tag = ctb & 0x3f;
      const auto l0 = static_cast<unsigned char>(bytes[at + 1]);
      if (l0 < 192) {
        header = 2;
        length = l0;
      } else if (l0 < 224) {
        header = 3;
        // The two-byte form counts on from 192: first bytes 193 and 8 give (1 << 8) + 8 + 192 =
        // 456.
        length = ((l0 - 192) << 8) + static_cast<unsigned char>(bytes[at + 2]) + 192;
      } else {
        header = 6;
        for (int i = 0; i < 4; ++i) {
          length = (length << 8) | static_cast<unsigned char>(bytes[at + 2 + i]);
        }
      }
    } else {  // old format: the length's size in the low two bits
      this_tag = (ctb >> 2) & 0x0f;
      // The two low bits are a power of two: 0, 1 and 2 stand for 1, 2 and 4 length bytes.
      const size_t n = size_t{1} << (ctb & 3);
      header = 1 + n;
      for (size_t i = 0; i < n; ++i) {
        length = (length << 8) | static_cast<unsigned char>(bytes[at + 1 + i]);
      }
    }
    // Returns the header too and everything behind it, so a subkey comes with the binding
    // signature that follows it.
    if (this_tag == tag) return bytes.substr(at);
    at += header + length;
  }
  // ADD_FAILURE marks the test as failed but does not stop it; the caller goes on with an empty
  // string.
  ADD_FAILURE() << "no packet with tag " << tag;
  return {};
}

class ServedKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Being fatal, this failure keeps the test body from running at all.
    if (testing::SystemGpg().empty()) GTEST_FAIL() << "gpg is not installed";
    Keys().home.Use();
  }
};

TEST_F(ServedKeyTest, OnlyTheKeyAskedForPasses) {
  const auto& k = Keys();
  const std::string bob = k.home.ExportPublic(k.bob);
  const std::string alice = k.home.ExportPublic(k.alice);

  testing::GpgHome other;
  // An ed25519 key made only for signing, so Carol's certificate has nothing to encrypt to. Two of
  // the cases below depend on that.
  other.Gpg({"--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
             "Carol <c@example.invalid>", "ed25519", "sign", "never"});
  const std::string carol_binary = other.Gpg({"--export", "Carol"}).out.str();
  const std::string listing = other.Gpg({"--with-colons", "--fingerprint", "Carol"}).out.str();
  // "fpr" and nine colons are 12 characters, and the 40 hex digits of the fingerprint follow. find
  // stops at the first such record, which is the primary key's.
  const std::string carol_fpr = listing.substr(listing.find("fpr:::::::::") + 12, 40);
  // Carol's certificate (which cannot encrypt) carrying Bob's encryption subkey.
  const std::string grafted =
      carol_binary + packetsFrom(k.home.ExportPublic(k.bob, /*armor=*/false), 14);
  // One armored block with two valid certificates, one of them Bob's: finding the right key
  // somewhere in the block must not be enough.
  const std::string both = k.home.Gpg({"--batch", "--armor", "--export", k.alice, k.bob}).out.str();

  const std::string mismatchBob = "key from service does not match " + k.bob + ": got " + k.alice;
  struct Case {
    const char* name;
    std::string armored;
    std::string asked;
    std::string field;
    std::string want;  // empty: accepted as Bob's key
  };
  // `asked` and `field` vary separately, because the key has to match both what was asked for and
  // what the answer claims. In the row with the escape sequence, the expected text has lost the
  // ESC byte and kept the printable rest.
  const Case cases[] = {
      {"the key asked for", bob, k.bob, k.bob, ""},
      {"asked in groups of four, lower case", bob, GroupedFingerprint(k.bob), k.bob, ""},
      {"another primary under the asked fingerprint", alice, k.bob, k.bob, mismatchBob},
      {"the answer's field lies about the key", bob, k.bob, k.alice,
       "key from service does not match " + k.alice + ": got " + k.bob},
      {"the answer's field is no fingerprint", bob, k.bob, "\x1b[2Jnope",
       "key from service does not match [2Jnope: got " + k.bob},
      {"two certificates", both, k.bob, k.bob,
       "invalid recipient public key: the key block holds 2 keys, not one"},
      // Bob's binding signature does not bind his subkey to Carol: her
      // certificate still has no key that can encrypt.
      {"a subkey of another primary", grafted, carol_fpr, carol_fpr,
       "encrypt setup failed: the key has no usable encryption key"},
      {"malformed armor", "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nAAAA\n", k.bob, k.bob,
       "invalid recipient public key"},
      {"no encryption key", other.Gpg({"--armor", "--export", "Carol"}).out.str(), carol_fpr,
       carol_fpr, "encrypt setup failed: the key has no usable encryption key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = CheckServedKey(c.armored, c.asked, c.field);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().Message();
      // The fingerprint comes back in the form of k.bob even where it was asked for in groups and
      // lower case.
      EXPECT_EQ(got->fingerprint, k.bob);
      continue;
    }
    ASSERT_FALSE(got.ok());
    // A substring is enough, so a row such as the malformed armor can leave open what detail
    // follows.
    EXPECT_THAT(got.error().Message(), HasSubstr(c.want));
  }
}

TEST_F(ServedKeyTest, EncryptionGoesOnlyToTheCheckedKey) {
  const auto& k = Keys();
  auto key = CheckServedKey(k.home.ExportPublic(k.bob), k.bob, k.bob);
  ASSERT_TRUE(key.ok()) << key.error().Message();
  auto msg = EncryptToRecipient(*key, "for bob");
  ASSERT_TRUE(msg.ok()) << msg.error().Message();
  // The shared home holds Bob's secret key, so getting the text back shows that the message was
  // really encrypted to him.
  EXPECT_EQ(k.home.Gpg({"--batch", "--decrypt"}, *msg).out.view(), "for bob");

  // A record whose key was swapped after the check is refused, not used.
  RecipientKey swapped = *key;
  // Only the armored text changes and the recorded fingerprint stays Bob's, so the swap shows only
  // if EncryptToRecipient works out the fingerprint from the key again.
  swapped.armored = k.home.ExportPublic(k.alice);
  auto refused = EncryptToRecipient(swapped, "for bob");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Message(),
            "recipient key changed: expected " + k.bob + ", got " + k.alice);
  // A record that never went through CheckServedKey has to give an error of its own, not a
  // message.
  EXPECT_EQ(EncryptToRecipient(RecipientKey{}, "x").error().Message(),
            "recipient public key not loaded");
}

}  // namespace
}  // namespace zelvo::crypto
