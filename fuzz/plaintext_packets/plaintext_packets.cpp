// The keyring's reading of what is inside the encryption: the fuzzer's bytes
// are the plaintext packet stream (literal, compressed, nested, partial
// lengths, anything), sealed with an integrity check to the throw-away RSA
// key beside this harness and decrypted through the keyring with the
// client's limits. Mutated ciphertext almost never decrypts; sealed bytes
// always do, so decompression and the inner packet parser are reached.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "crypto/keyring.h"
#include "crypto/limits.h"
#include "fuzz.h"
#include "sealed_message.h"

namespace {

struct Setup {
  zelvo::crypto::Keyring keyring{{"file", ZELVO_FUZZ_KEY_FILE, ""}};
  zelvo::testing::SealKey key;
};

Setup& setup() {
  static Setup* s = [] {
    auto* made = new Setup;
    zelvo::fuzz::Check(made->keyring.Unlock("").ok(), "the fuzz key unlocks");
    std::ifstream file(ZELVO_FUZZ_KEY_FILE);
    std::stringstream text;
    text << file.rdbuf();
    std::optional<zelvo::testing::SealKey> key = zelvo::testing::SealKeyFrom(text.str());
    zelvo::fuzz::Check(key.has_value(), "the fuzz key is an RSA key");
    made->key = *key;
    return made;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup& s = setup();
  const std::string message =
      zelvo::testing::Armor(zelvo::testing::Seal(zelvo::fuzz::Text(data, size), s.key));
  auto plain = s.keyring.Decrypt(message);
  if (plain) {
    zelvo::fuzz::Check(plain->size() <= zelvo::crypto::kMaxPlaintextBytes, "plaintext limit");
  }
  return 0;
}
