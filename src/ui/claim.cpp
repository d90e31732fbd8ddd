/*
 * Runs a key claim as one blocking sequence inside a command: ask the service for the account's
 * key, export and upload the public key, decrypt the challenge that comes back, and submit the hex
 * code found in it. Every step needs the result of the one before, so the first failure ends the
 * run as an errMsg. The service calls share one deadline, and extractVerifyCode, which depends on
 * nothing but its text, picks the code out of the plaintext.
 */
#include "ui/claim.h"

#include <chrono>
#include <utility>

#include "crypto/fingerprint.h"
#include "crypto/gpg.h"
#include "ui/msgs.h"
#include "ui/unicode_space.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr auto kClaimTimeout = std::chrono::seconds(60);
constexpr size_t kMinCodeDigits = 8;

bool isHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowerHex(char32_t c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c); }

// Trims Unicode white space from both ends.
std::string_view trimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 1;
    if (!IsSpaceRune(DecodeRune(s, begin, &len))) break;
    begin += len;
  }
  // `end` is the byte after the last rune that is not white space, so inner spaces survive: " ab c
  // " gives begin 1 and end 5, hence "ab c". Blank input leaves both at its size and yields an
  // empty view.
  size_t end = begin;
  size_t i = begin;
  while (i < s.size()) {
    size_t len = 1;
    const bool space = IsSpaceRune(DecodeRune(s, i, &len));
    i += len;
    if (!space) end = i;
  }
  return s.substr(begin, end - begin);
}

tui::Msg fail(std::string text) { return errMsg{Error(std::move(text))}; }
tui::Msg fail(std::string_view prefix, Error cause) {
  return errMsg{Wrap(prefix, std::move(cause))};
}

tui::Msg claim(Session& session, const std::string& fingerprint) {
  const std::string fp = crypto::FingerprintWithoutSeparators(fingerprint);
  if (fp.empty()) return fail("missing fingerprint for claim");

  // The clock also runs during the export and the decryption, so a passphrase typed slowly leaves
  // less time for VerifyPgpKey.
  const Context ctx = Context::Background().WithTimeout(kClaimTimeout);
  api::Client& client = session.Client();

  auto current = client.AccountPgpKey(ctx);
  if (!current) return fail("check account key", current.error());
  // Only a claimed key ends the run here; with a key in another state the upload still goes ahead.
  if (current->Key && current->Key->Status == "claimed") {
    const api::PgpKeyStatus& key = *current->Key;
    if (ToUpperASCII(key.Fingerprint) == fp) return pgpVerifiedMsg{key, true};
    return fail("account already has claimed key " + crypto::ShortFingerprint(key.Fingerprint) +
                " \u2014 delete it on the website to claim this one");
  }

  auto armored = crypto::ExportGPGPublicKeyArmored(fp);
  if (!armored) return fail("export public key", armored.error());

  auto pending = client.PutPgpKey(ctx, *armored);
  if (!pending) return fail("upload public key", pending.error());
  if (!pending->Key) return fail("server returned no pending key");
  const std::optional<std::string>& challenge = pending->Key->VerifyChallengeCiphertext;
  if (!challenge || challenge->empty()) {
    return fail("server did not return a verification challenge");
  }

  crypto::Keyring& keys = session.Keys();
  if (!keys.IsUnlocked()) {
    // With GnuPG an empty passphrase selects the key for use through the
    // agent, which asks for the passphrase itself when it decrypts.
    if (Status st = keys.Unlock(""); !st) {
      return fail("unlock key to decrypt challenge", st.error());
    }
  }
  auto plaintext = keys.Decrypt(*challenge);
  if (!plaintext) return fail("decrypt verification challenge", plaintext.error());

  const std::string code = extractVerifyCode(*plaintext);
  if (code.empty()) return fail("decrypted challenge did not contain a hex verification code");

  auto verified = client.VerifyPgpKey(ctx, code);
  if (!verified) return fail("submit verification", verified.error());
  if (!verified->Key) return fail("verification succeeded but no key returned");
  return pgpVerifiedMsg{*verified->Key, false};
}

}  // namespace

tui::Cmd claimAndVerifyPgpCmd(std::shared_ptr<Session> session, std::string fingerprint) {
  // The lambda holds a share of the session, so `*session` stays valid while the command runs.
  return [session = std::move(session), fingerprint = std::move(fingerprint)]() -> tui::Msg {
    return claim(*session, fingerprint);
  };
}

std::string extractVerifyCode(std::string_view plaintext) {
  const std::string_view text = trimSpace(plaintext);

  std::string code;
  // Digits are joined across white space until the first other rune. "abc1 fed" gives "abc1fed", 7
  // digits and so too few, and the fallback below then returns the first word alone, "abc1".
  for (size_t i = 0; i < text.size();) {
    size_t len = 1;
    const char32_t c = DecodeRune(text, i, &len);
    i += len;
    if (IsSpaceRune(c)) continue;
    if (!isHexDigit(c)) break;
    code += lowerHex(c);
  }
  if (code.size() >= kMinCodeDigits) return code;

  // Fewer digits: accept a first word made only of hex digits, of any length.
  if (text.empty()) return "";
  size_t end = 0;
  while (end < text.size()) {
    size_t len = 1;
    if (IsSpaceRune(DecodeRune(text, end, &len))) break;
    end += len;
  }
  std::string word = ToLowerASCII(text.substr(0, end));
  // The bytes of a multi-byte character lie outside these ranges, so such a word is refused too.
  for (char c : word) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return "";
  }
  return word;
}

}  // namespace zelvo::ui
