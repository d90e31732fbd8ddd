// Size limits of every message the program encrypts or decrypts, in bytes of
// UTF-8 text. A value equal to a limit is accepted, one byte more is refused.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelvo::crypto {

inline constexpr std::size_t kMaxCiphertextBytes = 262144;  // armored message to decrypt
inline constexpr std::size_t kMaxEncryptedBytes = 262144;   // armored output of encryption
inline constexpr std::size_t kMaxPlaintextBytes = 131072;   // plaintext in or out
inline constexpr std::size_t kMaxPublicKeyBytes = 65536;    // recipient public key

// Why a message whose plaintext passes kMaxPlaintextBytes is refused, on
// both decryption paths. Compression is what usually gets it there.
inline constexpr std::string_view kPlaintextTooLarge =
    "message is larger than the 128 KiB limit after decompression";

}  // namespace zelvo::crypto
