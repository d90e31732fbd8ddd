// The in-process OpenPGP side in one include: the keyring, encryption to a
// recipient, the size limits and the fingerprint forms.
#pragma once

#include "crypto/encrypt.h"      // IWYU pragma: export
#include "crypto/fingerprint.h"  // IWYU pragma: export
#include "crypto/keyring.h"      // IWYU pragma: export
#include "crypto/limits.h"       // IWYU pragma: export
