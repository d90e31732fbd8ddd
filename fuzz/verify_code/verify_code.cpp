// The account-key challenge's code, taken from decrypted plaintext that the
// service chose: empty, or lower-case hexadecimal only.
#include "fuzz.h"
#include "ui/claim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string code = zelvo::ui::extractVerifyCode(zelvo::fuzz::Text(data, size));
  for (char c : code) {
    zelvo::fuzz::Check((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'),
                       "a code is lower-case hexadecimal");
  }
  return 0;
}
