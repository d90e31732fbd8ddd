/*
 * Reads a whole file and separates a missing one, returned as nullopt, from other read failures,
 * which are returned as errors.
 */
#include "standin/store.h"

#include "platform/file_write.h"

namespace zelvo::standin {

Result<std::optional<std::string>> ReadFileIfExists(const std::string& path) {
  auto data = platform::ReadFile(path);
  if (data.ok()) return std::optional<std::string>(std::move(*data));
  if (platform::IsNotExist(data.error())) return std::optional<std::string>();
  return data.error();
}

}  // namespace zelvo::standin
