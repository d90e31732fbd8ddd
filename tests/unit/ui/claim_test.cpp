#include "ui/claim.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include "api/client.h"
#include "crypto/gpg_path.h"
#include "fixture.h"
#include "ui/msgs.h"
#include "ui_fixture.h"
#include "util/json.h"
#include "util/text.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

// Two rules meet here. A long enough leading run of hex digits counts, with white space inside it
// skipped, so "dead beef cafe" gives "deadbeefcafe". A shorter run counts only if it is the whole
// first word: "abc xyz" gives "abc", but "abcx 12345678" gives nothing, since the run stops at x
// and later words are not searched. Results are lower case, and an empty result means that no code
// was found.
TEST(ExtractVerifyCodeTest, LeadingHexDigitsOrAHexFirstWord) {
  struct Case {
    const char* name;
    const char* plaintext;
    const char* want;
  };
  const Case cases[] = {
      {"upper case, surrounded by white space", "  DEADBEEF \n", "deadbeef"},
      {"groups joined", "dead beef cafe", "deadbeefcafe"},
      {"groups over lines", "dead\nbeef\r\n\tcafe\n\nthat was the code", "deadbeefcafe"},
      {"run ends at the first other character", "0123abcd-rest of text", "0123abcd"},
      {"short hex first word", "abc xyz", "abc"},
      {"short hex first word in upper case", "ABC xyz", "abc"},
      {"labelled code", "code: deadbeefcafe", ""},
      {"first word not hex", "xyz deadbeef", ""},
      {"short run inside a word", "abcx 12345678", ""},
      {"empty", "", ""},
      {"only white space", " \n\t ", ""},
      {"unicode white space trimmed", "\u00a0deadbeef\u2003", "deadbeef"},
      {"fullwidth digits are not hex", "\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractVerifyCode(c.plaintext), c.want);
  }
}

// What a claim command yielded: the verified key, or the error.
struct Outcome {
  // At most one of the two is set, since both are read from a single message; a message of another
  // type leaves both empty.
  std::optional<pgpVerifiedMsg> verified;
  std::optional<errMsg> err;
};

Outcome runClaim(std::shared_ptr<Session> session, const std::string& fingerprint) {
  const tui::Msg msg = RunCmd(claimAndVerifyPgpCmd(std::move(session), fingerprint));
  Outcome out;
  if (const auto* v = As<pgpVerifiedMsg>(msg)) out.verified = *v;
  if (const auto* e = As<errMsg>(msg)) out.err = *e;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
  // returning void. Callers therefore still check which member is set.
  EXPECT_TRUE(out.verified || out.err) << "the claim yields one of the two messages";
  return out;
}

// The claim needs no service and no gpg to refuse an empty fingerprint, and
// reports a failed first request with its prefix.
TEST(ClaimTest, FailsBeforeAnyKeyWork) {
  TempConfigHome home;
  // Nothing listens on port 9: any request would fail with a network error.
  auto session =
      std::make_shared<Session>(FileSourceConfig("http://127.0.0.1:9"), TokensWith("a", "r"));
  // Blanks and colons are separators in a fingerprint, so " : : " has to count as empty just like
  // "". Getting this message rather than a network error shows that the check comes before the
  // first request.
  for (const char* fp : {"", "   ", " : : "}) {
    SCOPED_TRACE(fp);
    Outcome o = runClaim(session, fp);
    ASSERT_TRUE(o.err);
    EXPECT_EQ(o.err->Error(), "missing fingerprint for claim");
  }
  Outcome o = runClaim(session, "0123456789ABCDEF0123456789ABCDEF01234567");
  ASSERT_TRUE(o.err);
  EXPECT_TRUE(HasPrefix(o.err->Error(), "check account key: network: ")) << o.err->Error();
  // An unreachable service must not look like rejected tokens, for which IsAuthFailed is true.
  EXPECT_FALSE(api::IsAuthFailed(o.err->err));
}

// A service, an account signed in to it, and a GnuPG key of our own.
class ClaimServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gpg switch and GNUPGHOME outlive a single test, so TearDown resets both. It also runs
    // when the assertion below fails, in which case gtest skips the test body.
    crypto::SetGPGDisabled(false);
    ASSERT_EQ(gpg_.fingerprint().size(), 40u);
    ::setenv("GNUPGHOME", gpg_.dir().c_str(), 1);
    // Must come before a call to session(), which copies these tokens into the new session.
    tokens_ = standin_.Login();
  }
  void TearDown() override {
    ::unsetenv("GNUPGHOME");
    crypto::SetGPGDisabled(true);
  }

  // A session signed in to the stand-in that uses the GnuPG key.
  std::shared_ptr<Session> session(bool signed_in = true) {
    config::Config cfg = FileSourceConfig(standin_.url());
    cfg.KeySource = "gpg";
    cfg.GPGFingerprint = gpg_.fingerprint();
    return std::make_shared<Session>(
        cfg, signed_in ? TokensWith(tokens_.access, tokens_.refresh) : TokensWith("bad", ""));
  }

  // The fingerprint as a person might paste it: lower case, grouped.
  std::string messyFingerprint() const {
    std::string out;
    const std::string fp = ToLowerASCII(gpg_.fingerprint());
    // The separator alternates, with a blank after groups at multiples of 8 and a colon after the
    // others: "0123456789ab" becomes "0123 4567:89ab ". For 40 digits the last group starts at 36,
    // so the text ends in a colon, which the claim must tolerate too.
    for (size_t i = 0; i < fp.size(); i += 4) out += fp.substr(i, 4) + (i % 8 == 0 ? " " : ":");
    return out;
  }

  void fault(const std::string& method, const std::string& path, int status,
             std::optional<std::string> body, const std::string& error = "") {
    standin::FaultRule rule;
    rule.method = method;
    rule.path = path;
    rule.status = status;
    rule.body = std::move(body);
    rule.error = error;
    standin_.faults().Add(rule);
  }

  TempConfigHome home_;
  standin::testing::Standin standin_;
  standin::testing::GpgHome gpg_;
  standin::testing::Tokens tokens_;
};

TEST_F(ClaimServiceTest, UploadsDecryptsAndVerifies) {
  Outcome o = runClaim(session(), messyFingerprint());
  ASSERT_FALSE(o.err) << o.err->Error();
  EXPECT_FALSE(o.verified->already);
  EXPECT_EQ(o.verified->key.Status, "claimed");
  // The grouped lower case input has to resolve to the same key, reported in the form gpg_ gives.
  EXPECT_EQ(o.verified->key.Fingerprint, gpg_.fingerprint());

  // A second claim of the same key changes nothing on the service.
  Outcome again = runClaim(session(), ToLowerASCII(gpg_.fingerprint()));
  ASSERT_FALSE(again.err) << again.err->Error();
  EXPECT_TRUE(again.verified->already);
  EXPECT_EQ(again.verified->key.Fingerprint, gpg_.fingerprint());
}

TEST_F(ClaimServiceTest, AnotherClaimedKeyIsNamedByItsShortFingerprint) {
  standin::testing::GpgHome other;
  // Guards the substr(32) below, which would throw on a text shorter than 32 and otherwise leaves
  // the last 8 of the 40 digits.
  ASSERT_EQ(other.fingerprint().size(), 40u);
  ASSERT_EQ(standin_.service().AdminClaimKey("demo", other.PublicKey()).status, 200);
  Outcome o = runClaim(session(), gpg_.fingerprint());
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.err->Error(), "account already has claimed key " + other.fingerprint().substr(32) +
                                " \u2014 delete it on the website to claim this one");
}

TEST_F(ClaimServiceTest, EachStepReportsItsOwnFailure) {
  // Deliberately unfinished JSON: each case appends the challenge value and the two closing
  // braces, as in pending_key + "null}}".
  const std::string pending_key =
      R"({"key":{"id":"k","fingerprint":"F","status":"pending","verifyChallengeCiphertext":)";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want;
  };
  // Encrypted to the fixture's own key so that decryption succeeds and only the search for a code
  // fails: "code:" is not a hex first word.
  const std::string not_a_code = gpg_.EncryptTo(gpg_.PublicKey(), "code: deadbeef").value_or("");
  ASSERT_FALSE(not_a_code.empty());
  Json challenge = Json::object();
  challenge["key"] = {
      {"id", "k"}, {"status", "pending"}, {"verifyChallengeCiphertext", not_a_code}};
  // The cases follow the order of the claim: check, export, upload, decrypt, submit. Each one
  // disturbs a single step and leaves the earlier ones working, so a new case belongs where its
  // step runs.
  const Case cases[] = {
      {"service error on the check",
       [&] { fault("GET", "/api/account/pgp-key", 503, std::nullopt, "maintenance"); },
       "check account key: maintenance"},
      {"no gpg for the export", [&] { crypto::SetGPGDisabled(true); },
       "export public key: gpg not found on PATH"},
      {"upload refused",
       [&] { fault("PUT", "/api/account/pgp-key", 400, std::nullopt, "key too weak"); },
       "upload public key: key too weak"},
      {"no pending key", [&] { fault("PUT", "/api/account/pgp-key", 200, R"({"key":null})"); },
       "server returned no pending key"},
      {"null challenge", [&] { fault("PUT", "/api/account/pgp-key", 200, pending_key + "null}}"); },
       "server did not return a verification challenge"},
      {"empty challenge",
       [&] { fault("PUT", "/api/account/pgp-key", 200, pending_key + "\"\"}}"); },
       "server did not return a verification challenge"},
      {"undecryptable challenge",
       [&] { fault("PUT", "/api/account/pgp-key", 200, pending_key + "\"garbage\"}}"); },
       "decrypt verification challenge: message is not an armored OpenPGP encrypted message"},
      {"challenge without a code",
       [&] { fault("PUT", "/api/account/pgp-key", 200, EncodeJSON(challenge)); },
       "decrypted challenge did not contain a hex verification code"},
      {"verification refused",
       [&] { fault("POST", "/api/account/pgp-key/verify", 400, std::nullopt, "wrong code"); },
       "submit verification: wrong code"},
      {"verification without a key",
       [&] { fault("POST", "/api/account/pgp-key/verify", 200, "{}"); },
       "verification succeeded but no key returned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share one fixture, so leftovers are removed before arrange adds its own fault. Without
    // this, the export case would leave gpg off for the rest, and a key uploaded before a refused
    // verification would still be on the account.
    standin_.faults().Clear();
    standin_.service().AdminDeleteKey("demo");
    crypto::SetGPGDisabled(false);
    c.arrange();
    Outcome o = runClaim(session(), gpg_.fingerprint());
    ASSERT_TRUE(o.err);
    EXPECT_EQ(o.err->Error(), c.want);
    EXPECT_FALSE(api::IsAuthFailed(o.err->err));
  }
}

TEST_F(ClaimServiceTest, UnlockFailureIsReported) {
  // The key file source without a file cannot unlock, whatever gpg holds.
  config::Config cfg = FileSourceConfig(standin_.url());
  // Built by hand because session() would select gpg as the key source. The gpg key can still be
  // exported here; it is the session's own key that cannot be unlocked.
  auto s = std::make_shared<Session>(cfg, TokensWith(tokens_.access, tokens_.refresh));
  Outcome o = runClaim(s, gpg_.fingerprint());
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.err->Error(), "unlock key to decrypt challenge: secret key file is not configured");
}

TEST_F(ClaimServiceTest, RejectedTokensEndTheSession) {
  // Passing false gives a bad access token and an empty refresh token, so the very first request
  // is refused, as the "check account key" prefix shows.
  Outcome o = runClaim(session(false), gpg_.fingerprint());
  ASSERT_TRUE(o.err);
  EXPECT_EQ(o.err->Error(), "check account key: Session expired or revoked. Please log in again.");
  EXPECT_TRUE(api::IsAuthFailed(o.err->err));
}

}  // namespace
}  // namespace zelvo::ui
