#include "util/json.h"

#include <cmath>
#include <cstdlib>
#include <exception>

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

// The code unit of a "\uXXXX" escape starting at s[i] (the backslash), or -1.
long escapeAt(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (HexDigitValue(s[k]) < 0) return -1;
  }
  return std::strtol(std::string(s.substr(i + 2, 4)).c_str(), nullptr, 16);
}

// Fewer digits than this, with no exponent, are always below 1e300.
constexpr std::size_t kMaxPlainDigits = 300;

bool isNumberByte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// One linear pass that makes hostile text safe to hand to the library: see
// ParseJSON. Syntax errors are left for the parser to find.
Result<std::string> defuse(std::string_view raw) {
  const std::string text = ToValidUTF8(raw);
  std::string out;
  out.reserve(text.size());
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      out += c;
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\' || i + 1 >= text.size()) {
          // Plain bytes, copied up to the next quote or escape.
          std::size_t end = i + 1;
          while (end < text.size() && text[end] != '"' && text[end] != '\\') ++end;
          out.append(text, i, end - i);
          i = end;
          continue;
        }
        const long unit = escapeAt(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const long low = escapeAt(text, i + 6);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            out.append(text, i, 12);
            i += 12;
          } else {
            out += "\\ufffd";
            i += 6;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          out += "\\ufffd";
          i += 6;
        } else {
          out.append(text, i, 2);
          i += 2;
        }
      }
      if (i < text.size()) out += text[i++];
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) {
        return Error("invalid JSON: nested deeper than " + std::to_string(kMaxJSONDepth) +
                     " levels");
      }
      out += c;
      ++i;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      out += c;
      ++i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = i;
      bool exponent = false;
      while (end < text.size() && isNumberByte(text[end])) {
        exponent = exponent || text[end] == 'e' || text[end] == 'E';
        ++end;
      }
      const std::string_view token = std::string_view(text).substr(i, end - i);
      // Only an exponent or some 300 digits reach past a double's range, so
      // only those numbers are read here.
      const double v = (exponent || token.size() >= kMaxPlainDigits)
                           ? std::strtod(std::string(token).c_str(), nullptr)
                           : 0.0;
      if (std::isinf(v)) {
        out += v < 0 ? "-1.7976931348623157e308" : "1.7976931348623157e308";
      } else {
        out += token;
      }
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The library's message without its "[json.exception.parse_error.101] " tag
// and without the "; last read: '...'" part, which quotes the text itself
// (a token file's secret, say).
std::string syntaxMessage(std::string_view what) {
  if (std::size_t tag = what.find("] "); what.starts_with('[') && tag != std::string_view::npos) {
    what.remove_prefix(tag + 2);
  }
  if (std::size_t quote = what.find("; last read: '"); quote != std::string_view::npos) {
    what = what.substr(0, quote);
  }
  return std::string(what);
}

template <typename J>
Result<J> parse(std::string_view raw) {
  auto text = defuse(raw);
  if (!text) return text.error();
  try {
    return J::parse(*text);
  } catch (const nlohmann::json::parse_error& e) {
    const std::size_t byte = e.byte > text->size() ? 0 : e.byte;
    return Error::WithPayload("invalid JSON: " + syntaxMessage(e.what()), JSONSyntaxError{byte});
  } catch (const std::exception&) {
    // Out of memory, or a library check that the defusing pass should have
    // made impossible: no detail, as any detail could quote the text.
    return Error("invalid JSON: not readable");
  }
}

template <typename J>
const J* findKey(const J& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  const std::string lower = ToLowerASCII(key);
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (ToLowerASCII(i.key()) == lower) return &i.value();
  }
  return nullptr;
}

}  // namespace

Result<Json> ParseJSON(std::string_view text) { return parse<Json>(text); }
Result<JsonValue> ParseJSONValue(std::string_view text) { return parse<JsonValue>(text); }

std::string EncodeJSON(const Json& v, int indent) {
  const std::string raw =
      sanitized(v).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  // Outside strings JSON has no <, > or &, so every one of them is inside a string.
  for (char c : raw) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
  return out;
}

const Json* FindKey(const Json& obj, std::string_view key) { return findKey(obj, key); }
const JsonValue* FindKey(const JsonValue& obj, std::string_view key) { return findKey(obj, key); }

}  // namespace zelvo
