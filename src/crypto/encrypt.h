// Encryption of a message to one recipient.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

// Encrypts `plaintext` (at most 128 KiB) to the recipient's public key (armored
// or binary, at most 64 KiB), unsigned, with AES-256, SHA-256 and ZLIB level 6,
// and returns it armored as a "PGP MESSAGE" of at most 256 KiB.
Result<std::string> EncryptToArmored(std::string_view public_key, std::string_view plaintext);

// As above, to a key block that must hold exactly one certificate whose
// primary fingerprint is `expected_fingerprint` (40 upper-case hex; empty:
// the first key of the block, unchecked).
Result<std::string> EncryptToArmored(std::string_view public_key, std::string_view plaintext,
                                     std::string_view expected_fingerprint);

}  // namespace zelvo::crypto
