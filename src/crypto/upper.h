// Case folding shared by the fingerprint and key-ID forms.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::crypto {

// `text` in Unicode upper case with every character listed in `drop` removed.
// Invalid UTF-8 bytes become U+FFFD.
std::string ToUpperDropping(std::string_view text, std::u32string_view drop);

}  // namespace zelvo::crypto
