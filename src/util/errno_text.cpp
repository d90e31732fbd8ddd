#include "util/errno_text.h"

#include <system_error>

namespace zelvo {

std::string ErrnoText(int code) {
  std::string text = std::error_code(code, std::generic_category()).message();
  // The C library capitalises its texts ("No such file or directory").
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace zelvo
