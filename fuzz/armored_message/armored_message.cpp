// The keyring's decryption of a pasted or fetched message: the armor check,
// the size limits and the integrity requirement, with a key unlocked from the
// throw-away key file beside this harness.
#include <memory>

#include "crypto/keyring.h"
#include "crypto/limits.h"
#include "fuzz.h"

namespace {

zelvo::crypto::Keyring& keyring() {
  static zelvo::crypto::Keyring* kr = [] {
    auto* k = new zelvo::crypto::Keyring({"file", ZELVO_FUZZ_KEY_FILE, ""});
    zelvo::fuzz::Check(k->Unlock("").ok(), "the fuzz key unlocks");
    return k;
  }();
  return *kr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plain = keyring().Decrypt(zelvo::fuzz::Text(data, size));
  if (plain) {
    zelvo::fuzz::Check(plain->size() <= zelvo::crypto::kMaxPlaintextBytes, "plaintext limit");
  }
  return 0;
}
