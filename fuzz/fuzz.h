// Shared by the fuzz harnesses: each defines LLVMFuzzerTestOneInput and stops
// the run with Check when a property it guards is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace zelvo::fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Aborts (a finding) when `ok` is false.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// True when `s` holds a C0 control other than line feed and tab, DEL, or a C1
// control (as UTF-8).
inline bool HasControl(std::string_view s, bool allow_newline_tab) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (allow_newline_tab && (b == '\n' || b == '\t')) continue;
    if (b < 0x20 || b == 0x7f) return true;
    if (b == 0xC2 && i + 1 < s.size()) {
      const auto n = static_cast<unsigned char>(s[i + 1]);
      if (n >= 0x80 && n < 0xA0) return true;
    }
  }
  return false;
}

}  // namespace zelvo::fuzz
