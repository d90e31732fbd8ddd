// Process-wide protection of the secrets held in memory.
#pragma once

#include "util/result.h"

namespace zelvo::platform {

// Makes the process non-dumpable and its core size 0: no core file is
// written, and no other process of the same user can attach to it or read its
// memory. A wiped key can still leave copies in memory the OpenPGP library
// freed; this keeps them out of reach. Call once at start, before any secret
// is read. The error names the step that failed.
Status ProtectSecretsInMemory();

}  // namespace zelvo::platform
