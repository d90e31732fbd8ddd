// The JSON value types by name only, for headers that pass values through
// without looking inside (a pointer, a reference, a callback's parameter).
// Code that builds, reads, parses or encodes JSON includes "util/json.h".
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zelvo {

// Keys in insertion order: for what we write, where key order is the format.
using Json = nlohmann::ordered_json;
// Keys sorted: for answers of the service and anything else that is only read.
using JsonValue = nlohmann::json;

}  // namespace zelvo
