// JSON text in the form the service and the settings files use.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/json_fwd.h"
#include "util/result.h"

namespace zelvo {

// Json (nlohmann::ordered_json, see util/json_fwd.h) inserts in time linear in
// the number of keys, so never parse outside text into it unless it is small
// (our own files). JsonValue (nlohmann::json) parses in O(n log n).

// Nesting deeper than this is refused before the library sees the text: the
// library's and our own walks over a value recurse.
inline constexpr int kMaxJSONDepth = 64;

// The position of a syntax error, carried as the payload of a parse error.
struct JSONSyntaxError {
  std::size_t byte = 0;  // 1-based; 0 at the end of the input
};

// Parses untrusted JSON text. Never throws. Before parsing, invalid UTF-8
// becomes U+FFFD, an unpaired surrogate escape (\ud800) becomes \ufffd and a
// number beyond the range of a double becomes the largest finite double of its
// sign, so that such a value anywhere (even under a key nobody reads) spoils
// nothing. Errors start with "invalid JSON: " and never quote the text.
Result<Json> ParseJSON(std::string_view text);
Result<JsonValue> ParseJSONValue(std::string_view text);

// Encodes `v`: compact when indent < 0, else one key per line with `indent`
// spaces a level. "<", ">" and "&" are written as \u003c, \u003e and \u0026;
// invalid UTF-8 in keys or strings is written as U+FFFD, one per bad byte.
// Never throws.
std::string EncodeJSON(const Json& v, int indent = -1);

// The member of `obj` named `key`: an exact match first, otherwise the first
// key equal to it ignoring ASCII case. nullptr when absent or `obj` is no object.
const Json* FindKey(const Json& obj, std::string_view key);
const JsonValue* FindKey(const JsonValue& obj, std::string_view key);

}  // namespace zelvo
