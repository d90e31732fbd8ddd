// JSON text in the form the service and the settings files use.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvo {

using Json = nlohmann::ordered_json;

// Encodes `v`: compact when indent < 0, else one key per line with `indent`
// spaces a level. "<", ">" and "&" are written as \u003c, \u003e and \u0026;
// invalid UTF-8 in keys or strings is written as U+FFFD, one per bad byte.
// Never throws.
std::string EncodeJSON(const Json& v, int indent = -1);

// The member of `obj` named `key`: an exact match first, otherwise the first
// key equal to it ignoring ASCII case. nullptr when absent or `obj` is no object.
const Json* FindKey(const Json& obj, std::string_view key);

}  // namespace zelvo
