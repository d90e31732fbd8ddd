/*
 * Joins both texts first, because the cause is then moved away.
 */
#include "util/error.h"

namespace zelvo {

Error Wrap(std::string_view prefix, Error cause) {
  Error e(std::string(prefix) + ": " + cause.Message());
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

}  // namespace zelvo
