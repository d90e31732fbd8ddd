/*
 * Supplies random texts, SHA-256 digests, HMACs and a timing-neutral comparison on top of OpenSSL.
 * Random values all come through randomBytes, which ends the process instead of returning weak
 * data, so callers have no error to handle.
 */
#include "standin/secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zelvo::standin {

namespace {

std::string hexOf(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0xf];
  }
  return out;
}

void randomBytes(unsigned char* p, size_t n) {
  // Without a working random source no token would be safe; there is no
  // sensible way to go on.
  if (RAND_bytes(p, static_cast<int>(n)) != 1) {
    std::fputs("standin: no secure random source\n", stderr);
    std::abort();
  }
}

}  // namespace

std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  randomBytes(buf.data(), buf.size());
  return hexOf(buf.data(), buf.size());
}

// The alphabet must hold 1 to 256 characters. With 20 of them the limit is 240: byte 235 picks
// index 15, while 240 to 255 are thrown away, since they would favour the first 16 characters. The
// loop then draws again until n characters are there.
std::string RandomFrom(std::string_view alphabet, size_t n) {
  std::string out;
  // Rejection sampling keeps every character equally likely.
  const unsigned limit = 256 - (256 % alphabet.size());
  while (out.size() < n) {
    unsigned char b = 0;
    randomBytes(&b, 1);
    if (b < limit) out += alphabet[b % alphabet.size()];
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return hexOf(digest, sizeof digest);
}

std::string HmacSha256Hex(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &len);
  return hexOf(digest, len);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty views may carry null pointers, so they never reach CRYPTO_memcmp.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zelvo::standin
