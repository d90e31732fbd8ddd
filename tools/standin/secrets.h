// Random values, digests and comparisons for tokens, codes and sender hashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::standin {

// `bytes` random bytes from the system's secure source, as lower-case hex.
std::string RandomHex(size_t bytes);

// A random text of `n` characters drawn from `alphabet` without bias.
std::string RandomFrom(std::string_view alphabet, size_t n);

// SHA-256 of `data`, lower-case hex.
std::string Sha256Hex(std::string_view data);

// HMAC-SHA-256 of `data` under `key`, lower-case hex.
std::string HmacSha256Hex(std::string_view key, std::string_view data);

// Equality whose running time depends only on the lengths, never on where the
// texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace zelvo::standin
