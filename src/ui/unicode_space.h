// White space as the interface's text rules count it.
#pragma once

#include "util/text.h"

namespace zelvo::ui {

// True for the Unicode white-space characters (util's IsUnicodeSpace): the
// ASCII ones, NEL, no-break space and the Unicode space, line and paragraph
// separators.
inline bool IsSpaceRune(char32_t c) { return IsUnicodeSpace(c); }

}  // namespace zelvo::ui
