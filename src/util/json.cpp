#include "util/json.h"

#include "util/text.h"

namespace zelvo {

namespace {

Json sanitized(const Json& v) {
  if (v.is_string()) return ToValidUTF8(v.get_ref<const std::string&>());
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(sanitized(e));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (const auto& [k, e] : v.items()) out[ToValidUTF8(k)] = sanitized(e);
    return out;
  }
  return v;
}

}  // namespace

std::string EncodeJSON(const Json& v, int indent) {
  const std::string raw =
      sanitized(v).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  // Outside strings JSON has no <, > or &, so every one of them is inside a string.
  for (char c : raw) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

const Json* FindKey(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  const std::string lower = ToLowerASCII(key);
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (ToLowerASCII(i.key()) == lower) return &i.value();
  }
  return nullptr;
}

}  // namespace zelvo
