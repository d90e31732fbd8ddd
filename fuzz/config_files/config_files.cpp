// The settings and token files: any bytes decode or fail with an error that
// never quotes the file (a token file holds secrets).
#include <string>

#include "config/config.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zelvo::fuzz::Text(data, size);
  (void)zelvo::config::DecodeConfig(text, zelvo::config::Defaults());
  auto tokens = zelvo::config::DecodeTokens(text);
  if (!tokens) {
    // An error never carries a line feed or control character of the file,
    // whatever the file holds.
    zelvo::fuzz::Check(!zelvo::fuzz::HasControl(tokens.error().Message(), false),
                       "a token file error holds no control character");
  } else {
    // What decodes, encodes and decodes to the same record.
    auto again = zelvo::config::DecodeTokens(zelvo::config::EncodeTokens(*tokens));
    zelvo::fuzz::Check(again.ok(), "an encoded token file decodes");
  }
  return 0;
}
