// Messages built packet by packet: any plaintext packet stream, encrypted
// with an integrity check (AES-256, modification detection code) to an RSA
// key. OpenPGP tools only ever write well-formed streams; these let a test or
// a fuzz harness put anything inside the encryption, where the receiving
// side reads it only after the integrity check passed.
//
//   auto key = testing::SealKeyFrom(armoredSecretKey);
//   std::string inner = testing::LiteralPacket("one") + testing::LiteralPacket("two");
//   std::string msg = testing::Armor(testing::Seal(inner, *key));
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::testing {

// What sealing needs of an RSA key that can encrypt: its key ID and public numbers.
struct SealKey {
  std::string key_id;  // 8 bytes
  std::string n, e;    // big-endian
};

// The first RSA key packet of an armored (public or secret) key; nullopt
// when there is none.
std::optional<SealKey> SealKeyFrom(std::string_view armored_key);

// A packet in the new format, its length in the five-byte form.
std::string Packet(int tag, std::string_view body);
// A literal data packet ('b'inary) holding `data`.
std::string LiteralPacket(std::string_view data, std::string_view name = "");

// A whole binary message: the public-key encrypted session key packet and
// the integrity-protected data packet holding `inner`. The session key is
// chosen once per process and key, so sealing is cheap enough to run for
// every fuzz input.
std::string Seal(std::string_view inner, const SealKey& key);

// `binary` as an armored "PGP MESSAGE" block.
std::string Armor(std::string_view binary);

}  // namespace zelvo::testing
