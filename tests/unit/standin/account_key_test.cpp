// The account-key claim with a real gpg, and the seeded messages it unlocks.
#include <gtest/gtest.h>

#include "fixture.h"
#include "standin/pgp.h"
#include "standin/seed.h"
#include "util/text.h"

namespace zelvo::standin::testing {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

class AccountKey : public ::testing::Test {
 protected:
  // One GpgHome, and so one key, serves the whole suite, because making a key means several gpg
  // processes. The tests share its directory, where each gpg call overwrites the same input and
  // output files, so they must run one after another.
  static void SetUpTestSuite() { gpg_ = new GpgHome(); }
  static void TearDownTestSuite() {
    delete gpg_;
    gpg_ = nullptr;
  }

  Resp Put(Standin& s, const std::string& token, const std::string& armored) {
    return s.Call("PUT", "/api/account/pgp-key", Json{{"publicKeyArmored", armored}}, token);
  }
  Resp Verify(Standin& s, const std::string& token, const std::string& code) {
    return s.Call("POST", "/api/account/pgp-key/verify", Json{{"code", code}}, token);
  }

  static GpgHome* gpg_;
};
GpgHome* AccountKey::gpg_ = nullptr;

TEST_F(AccountKey, ClaimWithTheDecryptedChallengeDeliversTheSeededMessages) {
  Standin s;
  Tokens t = s.Login();
  Resp r = s.Call("GET", "/api/account/pgp-key", std::nullopt, t.access);
  ASSERT_EQ(r.status, 200);
  // contains() has to come first. Indexing a missing member of a non-const Json inserts a null, so
  // the is_null() check alone would also pass if the answer had no "key" at all.
  EXPECT_TRUE(r.body.contains("key"));
  EXPECT_TRUE(r.body["key"].is_null());
  r = s.Call("GET", "/api/messages", std::nullopt, t.access);
  // The fallback is the opposite of the expected value, so an answer without the member fails
  // here. The same habit is used for the other value() checks in this test.
  EXPECT_EQ(r.body.value("hasClaimedKey", true), false);
  EXPECT_EQ(r.body["threads"].size(), 0u);

  r = Put(s, t.access, gpg_->PublicKey());
  ASSERT_EQ(r.status, 200) << r.raw;
  // A copy, because r is overwritten by the later calls while pending is still being read.
  const Json pending = r.body["key"];
  EXPECT_EQ(pending.value("status", ""), "pending");
  EXPECT_EQ(pending.value("fingerprint", ""), gpg_->fingerprint());
  EXPECT_TRUE(pending.value("hasUserIdsWarning", false));
  EXPECT_FALSE(pending.value("id", "").empty());
  ASSERT_TRUE(Time::Parse(pending.value("verifyExpiresAt", "")).ok());
  ASSERT_TRUE(Time::Parse(pending.value("updatedAt", "")).ok());
  const std::string challenge = pending.value("verifyChallengeCiphertext", "");
  ASSERT_TRUE(challenge.starts_with("-----BEGIN PGP MESSAGE-----"));

  // The client reads the code off the front of gpg's plaintext.
  auto plain = gpg_->Decrypt(challenge);
  ASSERT_TRUE(plain) << "gpg could not decrypt the challenge";
  const std::string code = ExtractVerifyCode(*plain);
  ASSERT_EQ(code.size(), 32u) << *plain;

  // The pending key is visible, challenge included; the inbox still waits.
  r = s.Call("GET", "/api/account/pgp-key", std::nullopt, t.access);
  EXPECT_EQ(r.body["key"].value("status", ""), "pending");
  EXPECT_EQ(r.body["key"].value("verifyChallengeCiphertext", ""), challenge);

  // Changes only the first digit: a leading '0' becomes '1', anything else becomes '0'. The result
  // always differs from the code yet keeps its length and alphabet, so it is refused for its value
  // and not for its form.
  std::string wrong = code;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  r = Verify(s, t.access, wrong);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "wrong verification code");

  // One wrong attempt must not spoil the challenge: the right code still claims the key
  // afterwards.
  r = Verify(s, t.access, code);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["key"].value("status", ""), "claimed");
  EXPECT_TRUE(r.body["key"]["verifyChallengeCiphertext"].is_null());
  EXPECT_TRUE(r.body["key"]["verifyExpiresAt"].is_null());

  r = s.Call("GET", "/api/account/pgp-key", std::nullopt, t.access);
  EXPECT_EQ(r.body["key"].value("status", ""), "claimed");
  EXPECT_EQ(r.body["key"].value("fingerprint", ""), gpg_->fingerprint());

  // A claimed key stays until it is deleted on the website.
  r = Put(s, t.access, gpg_->PublicKey());
  EXPECT_EQ(r.status, 409);
  // The code that has just worked is refused too, with the same status as the repeated upload,
  // since no challenge is pending any more.
  EXPECT_EQ(Verify(s, t.access, code).status, 409);

  // Every seeded message is there, encrypted to the claimed key.
  r = s.Call("GET", "/api/messages", std::nullopt, t.access);
  EXPECT_TRUE(r.body.value("hasClaimedKey", false));
  // The expected count is summed from the seed data itself, so adding or removing a seeded message
  // needs no change here.
  size_t want_messages = 0;
  for (const auto& seed : SeedSenders()) want_messages += seed.messages.size();
  size_t seen = 0;
  std::string all_text;
  // Goes from the inbox to each thread by senderHash, then to each message by id, since the
  // ciphertext is taken from the detail answer. Every text has to decrypt with the test's own
  // secret key, and the texts are joined for the Markdown search below.
  for (const auto& th : r.body["threads"]) {
    Resp msgs = s.Call("GET", "/api/messages/threads/" + th.value("senderHash", ""), std::nullopt,
                       t.access);
    for (const auto& m : msgs.body["messages"]) {
      Resp detail = s.Call("GET", "/api/messages/" + m.value("id", ""), std::nullopt, t.access);
      auto text = gpg_->Decrypt(detail.body["message"].value("ciphertext", ""));
      ASSERT_TRUE(text) << "gpg could not decrypt message " << m.value("id", "");
      all_text += *text;
      ++seen;
    }
  }
  EXPECT_EQ(seen, want_messages);
  // The Markdown the demo shows off.
  for (const char* part : {"\n# ", "\n## ", "\n- ", "\n1. ", "```", "|---", "](https://"}) {
    // The parts that start with a newline match only at the start of a line, so a '#' or '-' in
    // the middle of a sentence does not count. Each part has to occur somewhere in the joined
    // text, not in every message.
    EXPECT_NE(all_text.find(part), std::string::npos) << part;
  }
}

TEST_F(AccountKey, UploadRejections) {
  Standin s;
  Tokens t = s.Login();
  // These pairs come from the pgp module and not from GpgHome, because the cases need the armored
  // secret key as well as the public one.
  auto pair = pgp::GenerateKeyPair("Other <other@example.invalid>");
  ASSERT_TRUE(pair);
  auto pair2 = pgp::GenerateKeyPair("Third <third@example.invalid>");
  ASSERT_TRUE(pair2);
  std::string two_keys = pair->public_armored + pair2->public_armored;
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;
  };
  // Each case breaks one rule of the upload. The oversized text is 65537 bytes, one more than the
  // limit named in its error, and it gets 413 although it is not armored either, so the size is
  // judged before the form.
  const Case cases[] = {
      {"missing key", Json::object(), 400, "publicKeyArmored is required"},
      {"not armored", Json{{"publicKeyArmored", "hello"}}, 400,
       "publicKeyArmored must be an ASCII-armored OpenPGP public key"},
      {"armor without a key",
       Json{{"publicKeyArmored",
             "-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nAAAA\n-----END PGP PUBLIC KEY BLOCK-----"}},
       400, "not a valid OpenPGP public key"},
      {"secret key", Json{{"publicKeyArmored", pair->secret_armored}}, 400,
       "publicKeyArmored must be an ASCII-armored OpenPGP public key"},
      {"two keys", Json{{"publicKeyArmored", two_keys}}, 400, "upload exactly one public key"},
      {"too large", Json{{"publicKeyArmored", std::string(65537, 'a')}}, 413,
       "public key too large (at most 65536 bytes)"},
      {"body not an object", Json::array(), 400, "invalid_request: body must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Resp r = s.Call("PUT", "/api/account/pgp-key", c.body, t.access);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.error);
  }
  // A secret key inside public-key armor is refused as well.
  std::string disguised = pair->secret_armored;
  // Renames the label in both the BEGIN and the END line and leaves the encoded secret key
  // untouched. The 11 is the length of "PRIVATE KEY". The loop ends because the replacement does
  // not contain the text searched for. Unlike the plain secret key in the table, this one passes
  // the label check and must be caught by its content.
  for (size_t p; (p = disguised.find("PRIVATE KEY")) != std::string::npos;)
    disguised.replace(p, 11, "PUBLIC KEY");
  Resp r = Put(s, t.access, disguised);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "upload the public key only, never the secret key");
  // None of the refused uploads may leave a pending key behind.
  EXPECT_TRUE(s.Call("GET", "/api/account/pgp-key", std::nullopt, t.access).body["key"].is_null());
}

TEST_F(AccountKey, ChallengeEndsAfterItsWindowOrTooManyWrongCodes) {
  Standin s;
  Tokens t = s.Login();
  ASSERT_EQ(Put(s, t.access, gpg_->PublicKey()).status, 200);
  // The clock stands exactly 15 minutes after the upload, and that instant already counts as
  // expired. The code sent next is not the right one, but the answer names the expiry and not a
  // wrong code.
  s.Advance(minutes(15));
  Resp r = Verify(s, t.access, "0123456789abcdef");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "verification challenge expired; upload the key again");

  // A new upload starts a new challenge; five wrong codes use it up.
  r = Put(s, t.access, gpg_->PublicKey());
  ASSERT_EQ(r.status, 200);
  auto plain = gpg_->Decrypt(r.body["key"].value("verifyChallengeCiphertext", ""));
  ASSERT_TRUE(plain);
  const std::string code = ExtractVerifyCode(*plain);
  // All five attempts, the fifth included, are answered as plain wrong codes. Only the sixth call
  // meets the limit, and it is refused even though it carries the right code.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Verify(s, t.access, "deadbeef").body.value("error", ""), "wrong verification code");
  r = Verify(s, t.access, code);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body.value("error", ""), "too many wrong codes; upload the key again");

  // Code given in upper case with spaces, as a user might paste it.
  r = Put(s, t.access, gpg_->PublicKey());
  plain = gpg_->Decrypt(r.body["key"].value("verifyChallengeCiphertext", ""));
  ASSERT_TRUE(plain);
  std::string pasted = ToUpperASCII(ExtractVerifyCode(*plain));
  // Turns the 32 digits into a group of 8, a space and a group of 24. The service has to ignore
  // both the space and the case.
  pasted.insert(8, " ");
  r = Verify(s, t.access, pasted);
  EXPECT_EQ(r.status, 200) << r.raw;

  // The key is claimed by now, and a non-empty code would get the 409 seen in the first test. An
  // empty code is therefore checked before the state of the key.
  EXPECT_EQ(Verify(s, t.access, "").body.value("error", ""), "code is required");
}

// The fingerprint consists of hex letters on purpose of the check: ExtractVerifyCode skips white
// space and reads on while it sees hex digits. The result equals the code only if the plaintext
// puts some other character between the code and any further hex text.
TEST(ChallengePlaintext, TheCodeIsAllAClientReads) {
  const std::string code = "0123456789abcdef0123456789abcdef";
  const std::string fp = "ABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";
  EXPECT_EQ(ExtractVerifyCode(ChallengePlaintext(code, fp, Time::FromUnix(1772359200))), code);
}

}  // namespace
}  // namespace zelvo::standin::testing
