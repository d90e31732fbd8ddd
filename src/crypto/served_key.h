// The check of a public key the service hands out for a recipient.
//
// The service is not trusted to say whose key it serves: a key is the key
// asked for only when its own fingerprint, computed here, says so. Nothing is
// encrypted to a key that has not passed this check.
//
//   auto key = CheckServedKey(resp.PublicKeyArmored, typed, resp.Fingerprint);
//   if (!key) { ...show key.error()... }
//   auto armored = EncryptToRecipient(*key, body);
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

// How the error of a key that is not the one asked for begins.
inline constexpr std::string_view kKeyMismatchPrefix = "key from service does not match ";

// A served public key that passed CheckServedKey: exactly one certificate,
// whose primary fingerprint (40 upper-case hex) is `fingerprint`, with a key
// bound to it that can encrypt now.
struct RecipientKey {
  std::string fingerprint;
  std::string armored;  // the key as served

  friend bool operator==(const RecipientKey&, const RecipientKey&) = default;
};

// Checks a served key against the fingerprint asked for (typed by the user
// or, for a reply key, the one the answer names) and against the answer's own
// `fingerprint` field. Both must equal the fingerprint computed from the key.
// A mismatch reads "key from service does not match <asked>: got <actual>"
// with both in full; a key block of more than one certificate, a subkey bound
// to another primary, unreadable armor, or no usable encryption key are
// refused too.
Result<RecipientKey> CheckServedKey(std::string_view armored, std::string_view asked,
                                    std::string_view answerField);

// Encrypts as EncryptToArmored does, to the key of a checked recipient only:
// the certificate is parsed again and its fingerprint must still be the one
// checked, so no other key can take its place on the way.
Result<std::string> EncryptToRecipient(const RecipientKey& key, std::string_view plaintext);

}  // namespace zelvo::crypto
