// The OpenPGP work of the stand-in, on RNP: sender key pairs, inspection of
// uploaded public keys, encryption to a public key and decryption with a
// sender's secret key.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::standin::pgp {

struct KeyPair {
  std::string fingerprint;     // primary key, 40 upper-case hex digits
  std::string public_armored;  // primary key, user id and encryption subkey
  std::string secret_armored;  // unprotected
};

// A fresh Ed25519 key with a Curve25519 encryption subkey: quick to make.
Result<KeyPair> GenerateKeyPair(const std::string& user_id);

struct PublicKeyInfo {
  std::string fingerprint;  // primary key, 40 upper-case hex digits
  bool has_user_ids = false;
};

// Checks an uploaded key: exactly one primary public key, no secret key
// material, and a key that can encrypt. The error text is meant for the
// uploader.
Result<PublicKeyInfo> InspectPublicKey(std::string_view armored);

// `plaintext` encrypted (not signed) to the key, ASCII-armored.
Result<std::string> EncryptTo(std::string_view public_armored, std::string_view plaintext);

// `ciphertext` decrypted with an unprotected secret key.
Result<std::string> Decrypt(std::string_view secret_armored, std::string_view ciphertext);

}  // namespace zelvo::standin::pgp
