// White space as the interface's text rules count it.
#pragma once

namespace zelvo::ui {

// True for the Unicode white-space characters: the ASCII ones (tab, line
// feed, vertical tab, form feed, carriage return, space), NEL, no-break space
// and the Unicode space separators and line/paragraph separators.
constexpr bool IsSpaceRune(char32_t c) {
  switch (c) {
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace zelvo::ui
