#include "crypto/served_key.h"

#include "crypto/encrypt.h"
#include "crypto/fingerprint.h"
#include "crypto/limits.h"
#include "crypto/rnp_handles.h"
#include "util/text.h"

namespace zelvo::crypto {

namespace {

// Longest text of the service's quoted back in an error.
constexpr std::size_t kMaxQuoted = 64;

// A fingerprint from outside in the form it is compared in, or, when it is
// none, cleaned and cut so that it can be quoted in an error.
std::string comparable(std::string_view text) {
  if (auto fp = NormalizeFingerprint(text)) return *std::move(fp);
  std::string shown = StripControlOneLine(text);
  if (RuneCount(shown) > kMaxQuoted) shown = FirstRunes(shown, kMaxQuoted) + "\u2026";
  return shown.empty() ? std::string("(none)") : shown;
}

Error mismatch(std::string_view asked, std::string_view actual) {
  return Error(std::string(kKeyMismatchPrefix) + std::string(asked) + ": got " +
               std::string(actual));
}

}  // namespace

Result<RecipientKey> CheckServedKey(std::string_view armored, std::string_view asked,
                                    std::string_view answerField) {
  if (armored.size() > kMaxPublicKeyBytes) return Error("public key exceeds size limit");
  auto ffi = rnp::NewFfi();
  if (!ffi) return Wrap("invalid recipient public key", ffi.error());
  if (auto st = rnp::ImportPublicKeys(ffi->get(), armored); !st) {
    return Wrap("invalid recipient public key", st.error());
  }
  auto primary = rnp::OnlyCertificate(ffi->get());
  if (!primary) return Wrap("invalid recipient public key", primary.error());

  const std::string actual = rnp::Fingerprint(primary->get());
  if (actual.empty()) return Error("invalid recipient public key: no fingerprint");
  const std::string wanted = comparable(asked);
  if (wanted != actual) return mismatch(wanted, actual);
  const std::string named = comparable(answerField);
  if (named != actual) return mismatch(named, actual);

  // The primary key itself or a subkey bound to it, valid now: rnp picks
  // among exactly these when it encrypts to the primary.
  bool usable = false;
  for (const auto& key : rnp::AllKeys(ffi->get())) usable = usable || rnp::CanEncryptNow(key.get());
  if (!usable) return Wrap("encrypt setup failed", Error("the key has no usable encryption key"));
  return RecipientKey{actual, std::string(armored)};
}

Result<std::string> EncryptToRecipient(const RecipientKey& key, std::string_view plaintext) {
  if (key.fingerprint.empty() || key.armored.empty()) {
    return Error("recipient public key not loaded");
  }
  return EncryptToArmored(key.armored, plaintext, key.fingerprint);
}

}  // namespace zelvo::crypto
