// gpg's colon listing of secret keys, as a hostile or broken gpg could print it.
#include "crypto/gpg.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto keys = zelvo::crypto::ParseGPGSecretKeyListing(zelvo::fuzz::Text(data, size));
  if (!keys) return 0;
  for (const auto& k : *keys) {
    zelvo::fuzz::Check(!k.Fingerprint.empty(), "a listed key has a fingerprint");
    (void)k.DisplayName();
  }
  return 0;
}
