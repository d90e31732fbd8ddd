/*
 * Takes the public numbers out of an armored RSA key and wraps any bytes into an OpenPGP message
 * for it. SealKeyFrom undoes the armor and walks the packets to the first RSA key; Seal takes that
 * key, encrypts the inner stream with a hash at its end and puts the packet with the encrypted
 * session key in front; Armor turns the result into text. The state kept between calls is a cache
 * of session keys, guarded by a mutex. A failing library call on the sealing side aborts the
 * process, while a key that cannot be read gives nullopt.
 */
#include "sealed_message.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zelvo::testing {
namespace {

// The algorithm numbers as OpenPGP writes them: kAes256 leads the encrypted session key, and kRsa
// is both looked for in key packets and written into the session key packet.
constexpr int kAes256 = 9;
constexpr int kRsa = 1;
constexpr size_t kAesBlock = 16;

// A library call that cannot fail with the fixed inputs here did: no test
// result would mean anything.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sealing a message: %s failed\n", what);
  std::abort();
}

// Drops line breaks and whatever else is outside the alphabet, since EVP_DecodeBlock wants
// unbroken groups of four. Text that does not decode gives an empty string.
std::string base64Decode(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
        c == '/' || c == '=') {
      clean += c;
    }
  }
  std::string out(clean.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  size_t pad = 0;
  // EVP_DecodeBlock counts padding as zero bytes. "TWE=" comes back as three bytes, and taking off
  // one for the '=' leaves the two real ones, "Ma".
  for (size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) ++pad;
  out.resize(out.size() - pad);
  return out;
}

// The body of an armored block: the lines between the blank line after the
// headers and the checksum line.
std::string dearmor(std::string_view armored) {
  const size_t begin = armored.find("-----BEGIN");
  if (begin == std::string_view::npos) return {};
  size_t body = armored.find("\n\n", begin);
  if (body == std::string_view::npos) return {};
  body += 2;
  // The checksum line is the one that starts with '='. Padding stands at the end of a data line,
  // not after a line feed, so it is not mistaken for it. A block without a checksum ends at its
  // END line instead.
  size_t end = armored.find("\n=", body);
  if (end == std::string_view::npos) end = armored.find("-----END", body);
  if (end == std::string_view::npos) return {};
  return base64Decode(armored.substr(body, end - body));
}

std::string sha1(std::string_view data) {
  std::string out(20, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                 EVP_sha1(), nullptr) != 1) {
    fail("sha1");
  }
  return out;
}

// OpenPGP's form of a big number: a two-byte bit count, then the bytes without leading zeros. 01
// FF has 9 bits and becomes 00 09 01 FF; zero or empty input becomes 00 00.
std::string mpi(std::string_view big_endian) {
  while (!big_endian.empty() && big_endian.front() == '\0') big_endian.remove_prefix(1);
  size_t bits = big_endian.size() * 8;
  if (!big_endian.empty()) {
    // The first byte is not zero after the stripping above, so its highest set bit reaches 0x80
    // within seven shifts and the loop ends. For 01 it takes all seven: 16 - 7 = 9 bits.
    for (auto top = static_cast<unsigned char>(big_endian.front()); (top & 0x80) == 0; top <<= 1) {
      --bits;
    }
  }
  std::string out;
  out += static_cast<char>(bits >> 8);
  out += static_cast<char>(bits & 0xff);
  out.append(big_endian);
  return out;
}

// Encrypts `m` with PKCS #1 v1.5 padding, which takes at least 11 bytes of the modulus. The 35
// bytes that sealingFor passes thus need a modulus of 46 bytes or more; a smaller key ends in
// fail().
std::string rsaEncrypt(std::string_view m, const SealKey& key) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(),
                                                                      OSSL_PARAM_BLD_free);
  auto bn = [](std::string_view b) {
    return BN_bin2bn(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()),
                     nullptr);
  };
  // The parameter builder keeps only pointers to these numbers, so they must live until
  // OSSL_PARAM_BLD_to_param has copied them.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(bn(key.n), BN_free), e(bn(key.e), BN_free);
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()),
                                                                 OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> from(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata_init(from.get()) != 1 ||
      EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    fail("rsa key");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new(pkey.get(), nullptr), EVP_PKEY_CTX_free);
  // The first call, with no output buffer, only asks for the largest size; the second encrypts and
  // sets `len` to the size really written.
  size_t len = 0;
  if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(m.data()),
                       m.size()) != 1) {
    fail("rsa encrypt");
  }
  std::string out(len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(m.data()), m.size()) != 1) {
    fail("rsa encrypt");
  }
  out.resize(len);
  return out;
}

// `key` must hold 32 bytes: OpenSSL gets a bare pointer and cannot check. CFB works as a stream,
// so the output is as long as the input and needs no padding.
std::string aes256Cfb(std::string_view key, std::string_view plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // OpenPGP fixes the IV of an integrity-protected packet at zero; the prefix block that Seal puts
  // in front stands in for it.
  const std::array<unsigned char, kAesBlock> iv{};
  std::string out(plain.size() + kAesBlock, '\0');
  int len = 0;
  int tail = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cfb128(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
          1) {
    fail("aes");
  }
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

// The two belong together: data encrypted with session_key opens only for a reader who got that
// key out of key_packet.
struct Sealing {
  std::string session_key;
  std::string key_packet;
};

// Makes the session key and its RSA packet on the first call for a key and returns the stored pair
// afterwards. The reference stays valid after the lock is released, because a std::map does not
// move its entries and nothing is erased here.
const Sealing& sealingFor(const SealKey& key) {
  static std::mutex mu;
  static std::map<std::string, Sealing> made;
  std::lock_guard lock(mu);
  auto it = made.find(key.key_id + key.n);
  if (it != made.end()) return it->second;
  Sealing s;
  s.session_key.resize(32);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(s.session_key.data()), 32) != 1) fail("rand");
  // The checksum is the plain sum of the 32 key bytes, high byte first, without the algorithm
  // byte. A sum of 4100 is 0x1004 and is written as 10 04. It makes `m` 1 + 32 + 2 = 35 bytes.
  unsigned sum = 0;
  for (char c : s.session_key) sum += static_cast<unsigned char>(c);
  std::string m;
  m += static_cast<char>(kAes256);
  m += s.session_key;
  m += static_cast<char>((sum >> 8) & 0xff);
  m += static_cast<char>(sum & 0xff);
  std::string body;
  // The packet body is the version, the 8-byte key ID that tells the receiver which key to use,
  // the algorithm and the encrypted session key as an MPI.
  body += '\x03';
  body += key.key_id;
  body += static_cast<char>(kRsa);
  body += mpi(rsaEncrypt(m, key));
  s.key_packet = Packet(1, body);
  return made.emplace(key.key_id + key.n, std::move(s)).first->second;
}

// The checksum of the armor. Bit 24 catches what is shifted out, and the 25-bit polynomial clears
// it again, so the value stays within 24 bits. No input at all gives the start value.
uint32_t crc24(std::string_view data) {
  uint32_t crc = 0xB704CE;
  for (char c : data) {
    // Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and set bits
    // above the 24.
    crc ^= static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16;
    for (int i = 0; i < 8; ++i) {
      crc <<= 1;
      if ((crc & 0x1000000) != 0) crc ^= 0x1864CFB;
    }
  }
  return crc & 0xFFFFFF;
}

std::string base64(std::string_view data) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes;
  // its return value leaves the NUL out. Three bytes need 4 + 1 = 5.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(data.data()),
                                static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// Steps from packet to packet by their lengths and stops at the first version 4 RSA key, primary
// or subkey. Armor that could not be read arrives as an empty string and falls through to nullopt.
std::optional<SealKey> SealKeyFrom(std::string_view armored_key) {
  const std::string bin = dearmor(armored_key);
  size_t i = 0;
  while (i < bin.size()) {
    const auto h = static_cast<unsigned char>(bin[i]);
    if ((h & 0x80) == 0) return std::nullopt;
    int tag = 0;
    size_t len = 0;
    size_t at = i + 1;
    // Reads past the end as 0, so a header that is cut short needs no checks of its own: `at` ends
    // up beyond the data and the bounds check below refuses it.
    auto byte = [&](size_t k) { return k < bin.size() ? static_cast<unsigned char>(bin[k]) : 0u; };
    if ((h & 0x40) != 0) {
      tag = h & 0x3f;
      const unsigned b0 = byte(at);
      if (b0 < 192) {
        len = b0, at += 1;
      } else if (b0 < 224) {
        // The two-byte form starts where the one-byte form stops. First bytes 193 and 44 give (1
        // << 8) + 44 + 192 = 492.
        len = ((b0 - 192) << 8) + byte(at + 1) + 192, at += 2;
      } else if (b0 == 255) {
        len = (size_t{byte(at + 1)} << 24) | (byte(at + 2) << 16) | (byte(at + 3) << 8) |
              byte(at + 4);
        at += 5;
      } else {
        // First bytes 224 to 254 announce a body in several parts, which this parser does not
        // join.
        return std::nullopt;
      }
    } else {
      tag = (h >> 2) & 0xf;
      const int kind = h & 3;
      // Old-format length kinds 0, 1 and 2 mean 1, 2 and 4 length bytes. Kind 3 has no length, so
      // the next packet could not be found.
      const int n = kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 4 : 0;
      if (n == 0) return std::nullopt;
      for (int k = 0; k < n; ++k) len = (len << 8) | byte(at + static_cast<size_t>(k));
      at += static_cast<size_t>(n);
    }
    if (at + len > bin.size()) return std::nullopt;
    const std::string_view body(bin.data() + at, len);
    // Public, secret, public subkey, secret subkey: version 4, time, algorithm, MPIs.
    if ((tag == 5 || tag == 6 || tag == 7 || tag == 14) && body.size() > 6 && body[0] == 4 &&
        body[5] == kRsa) {
      // Starts after the version, the four time bytes and the algorithm. Each readMpi moves `p`
      // on, so after n and e it marks the end of the public part, which the hash below relies on.
      size_t p = 6;
      auto readMpi = [&](std::string* out) {
        if (p + 2 > body.size()) return false;
        const size_t bits =
            (static_cast<unsigned char>(body[p]) << 8) | static_cast<unsigned char>(body[p + 1]);
        // Rounds up to whole bytes: 2048 bits take 256 and 9 bits take 2.
        const size_t bytes = (bits + 7) / 8;
        if (p + 2 + bytes > body.size()) return false;
        *out = std::string(body.substr(p + 2, bytes));
        p += 2 + bytes;
        return true;
      };
      SealKey key;
      if (!readMpi(&key.n) || !readMpi(&key.e)) return std::nullopt;
      // A version 4 fingerprint is the SHA-1 of 0x99, a two-byte length and the public part; the
      // key ID is its last 8 of 20 bytes. Hashing only up to `p` leaves out secret numbers, so a
      // secret key packet gives the same ID as its public one.
      std::string hashed;
      hashed += '\x99';
      hashed += static_cast<char>((p >> 8) & 0xff);
      hashed += static_cast<char>(p & 0xff);
      hashed.append(body.substr(0, p));
      key.key_id = sha1(hashed).substr(12);
      return key;
    }
    i = at + len;
  }
  return std::nullopt;
}

// The tag must fit in the low six bits, beside the two that mark the new format. Tag 18 gives D2,
// and a body of 300 bytes gets the length FF 00 00 01 2C.
std::string Packet(int tag, std::string_view body) {
  std::string out;
  out += static_cast<char>(0xC0 | tag);
  out += '\xff';
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((body.size() >> shift) & 0xff);
  }
  out.append(body);
  return out;
}

std::string LiteralPacket(std::string_view data, std::string_view name) {
  std::string body;
  body += 'b';
  // The length of the name is a single byte, so a name may have at most 255 bytes.
  body += static_cast<char>(name.size());
  body.append(name);
  body.append(4, '\0');  // no date
  body.append(data);
  return Packet(11, body);
}

// The encrypted part is an 18-byte prefix, the inner bytes, a two-byte header and a 20-byte hash.
// Ten inner bytes make 18 + 10 + 2 + 20 = 50, and the version byte brings the body to 51.
std::string Seal(std::string_view inner, const SealKey& key) {
  const Sealing& s = sealingFor(key);
  // The prefix is one block of anything with its last two bytes repeated.
  std::string plain(kAesBlock, '\x5a');
  plain += plain.substr(kAesBlock - 2);
  plain.append(inner);
  // The header of the modification detection packet: 0xC0 | 19 is D3, and 0x14 is its length, 20.
  // It goes in before the hash is taken because the hash covers it, together with the prefix and
  // the inner bytes.
  plain += "\xd3\x14";
  plain += sha1(plain);
  std::string body = "\x01";
  body += aes256Cfb(s.session_key, plain);
  return s.key_packet + Packet(18, body);
}

std::string Armor(std::string_view binary) {
  std::string out = "-----BEGIN PGP MESSAGE-----\n\n";
  const std::string b64 = base64(binary);
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  // The checksum is over the binary message, not its base64 text. Its three bytes encode to
  // exactly four characters, so that line has no padding.
  const uint32_t crc = crc24(binary);
  const std::string c = {static_cast<char>(crc >> 16), static_cast<char>((crc >> 8) & 0xff),
                         static_cast<char>(crc & 0xff)};
  out += "=" + base64(c) + "\n-----END PGP MESSAGE-----\n";
  return out;
}

}  // namespace zelvo::testing
