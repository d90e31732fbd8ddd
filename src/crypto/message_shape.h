// The packets around a message's encrypted part, read without decrypting.
//
//   if (Status st = crypto::CheckMessageShape(armored); !st) ...
//   // "message has data after its encrypted part"
//
// The encrypted part is protected by its integrity check; what follows it is
// not, and anyone can append a literal packet to a genuine message. Both
// decryption paths refuse such a message instead of each treating the extra
// packets its own way.
#pragma once

#include <string_view>

#include "util/result.h"

namespace zelvo::crypto {

inline constexpr std::string_view kDataAfterEncryptedPart =
    "message has data after its encrypted part";

// Fails with kDataAfterEncryptedPart when anything follows the first
// encrypted data packet of the armored message. A message this cannot read
// (bad armor, a cut packet, no encrypted part) passes: the decryption
// reports that in its own words.
Status CheckMessageShape(std::string_view armored);

}  // namespace zelvo::crypto
