/*
 * Parses, stores and applies fault rules. The flag form is first turned into JSON, so both forms
 * pass the same checks in ParseFaultRule. Faults keeps the accepted rules in the order they were
 * added, guarded by mu_, and Take picks what applies to one request and counts down the rules that
 * fired. The caller carries out the returned delay and replacement; nothing here sleeps or
 * answers.
 */
#include "standin/faults.h"

#include <charconv>

#include "util/text.h"

namespace zelvo::standin {

bool FaultRule::Matches(std::string_view m, std::string_view p) const {
  if (!method.empty() && method != m) return false;
  if (HasSuffix(path, "*")) return HasPrefix(p, std::string_view(path).substr(0, path.size() - 1));
  return p == path;
}

// Writes the same keys that ParseFaultRule reads and leaves out defaults apart from the path. For
// a rule held by Faults, count is what remains, not the number first given.
Json FaultRule::ToJson() const {
  Json j = Json::object();
  j["path"] = path;
  if (!method.empty()) j["method"] = method;
  if (latency_ms) j["latencyMs"] = latency_ms;
  if (status) j["status"] = status;
  if (!error.empty()) j["error"] = error;
  if (interval) j["interval"] = interval;
  // Tests whether a body was given, not whether it has text, so an empty body is still listed.
  if (body) j["body"] = *body;
  if (drop) j["drop"] = true;
  if (oversize) j["oversize"] = true;
  if (!impostor.empty()) j["impostor"] = impostor;
  if (count) j["count"] = count;
  return j;
}

// Checks each key by itself and stops at the first error, then checks the combination once all
// keys are read, because keys can come in any order.
Result<FaultRule> ParseFaultRule(const Json& j) {
  if (!j.is_object()) return Error("fault rule must be a JSON object");
  FaultRule r;
  for (const auto& item : j.items()) {
    // Named, not a structured binding: the lambdas below capture them, which
    // clang-based tools before clang 16 cannot parse.
    const std::string& key = item.key();
    const Json& v = item.value();
    auto text = [&](std::string& out) -> Status {
      if (!v.is_string()) return Error("fault rule: " + key + " must be text");
      out = v.get<std::string>();
      return Ok();
    };
    // A number with a fraction part, even 5.0, is refused. Both bounds are allowed.
    auto integer = [&](int64_t& out, int64_t lo, int64_t hi) -> Status {
      if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi) {
        return Error("fault rule: " + key + " must be an integer from " + std::to_string(lo) +
                     " to " + std::to_string(hi));
      }
      out = v.get<int64_t>();
      return Ok();
    };
    auto flag = [&](bool& out) -> Status {
      if (!v.is_boolean()) return Error("fault rule: " + key + " must be true or false");
      out = v.get<bool>();
      return Ok();
    };
    Status st;
    // integer() writes 64 bits while the rule holds an int; the range 100 to 599 makes the later
    // cast lossless.
    int64_t status = 0;
    if (key == "path") {
      st = text(r.path);
    } else if (key == "method") {
      st = text(r.method);
      // Lets "get" in a rule match a request's "GET".
      r.method = ToUpperASCII(r.method);
    } else if (key == "latencyMs") {
      st = integer(r.latency_ms, 0, 60000);
    } else if (key == "status") {
      st = integer(status, 100, 599);
      r.status = static_cast<int>(status);
    } else if (key == "error") {
      st = text(r.error);
    } else if (key == "interval") {
      st = integer(r.interval, 0, 3600);
    } else if (key == "body") {
      std::string b;
      st = text(b);
      r.body = std::move(b);
    } else if (key == "drop") {
      st = flag(r.drop);
    } else if (key == "oversize") {
      st = flag(r.oversize);
    } else if (key == "impostor") {
      st = text(r.impostor);
      // Testing st first keeps the "must be text" error from being replaced by this one.
      if (st && r.impostor != "asked" && r.impostor != "own") {
        st = Error("fault rule: impostor must be \"asked\" or \"own\"");
      }
    } else if (key == "count") {
      st = integer(r.count, 0, 1000000);
    } else {
      // Refusing unknown keys turns a misspelt one into an error instead of a rule that quietly
      // does less.
      st = Error("fault rule: unknown key " + key);
    }
    if (!st) return st.error();
  }
  // Fails only for a path given as empty, since a missing one keeps the default "*".
  if (r.path.empty()) return Error("fault rule: path must not be empty");
  // Keys such as error, body, interval or count have no effect alone, so {"count": 1} is refused
  // here.
  if (!r.Replaces() && r.latency_ms == 0) return Error("fault rule does nothing");
  // Each term is 0 or 1: status=503 with drop gives 2 and fails. Latency is not counted because it
  // combines with any of them.
  if (int(r.status != 0) + int(r.drop) + int(r.oversize) + int(!r.impostor.empty()) > 1) {
    return Error("fault rule: choose one of status, drop, oversize and impostor");
  }
  return r;
}

// Splits at commas, so a value cannot contain one. Empty pieces are skipped, and a key given twice
// keeps its last value.
Result<FaultRule> ParseFaultFlag(std::string_view text) {
  Json j = Json::object();
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = TrimSpace(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    std::string key(item.substr(0, eq));
    if (eq == std::string_view::npos) {
      j[key] = true;  // a bare flag: drop, oversize
      continue;
    }
    // Only the first "=" separates, so "body=a=b" gives the body "a=b".
    std::string_view value = item.substr(eq + 1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be a number: "300ms" stays text and is then refused for latencyMs.
    bool numeric = ec == std::errc() && end == value.data() + value.size();
    // These keys take text even when it looks like a number, so "body=404" remains a string.
    if (numeric && key != "path" && key != "error" && key != "body" && key != "method" &&
        key != "impostor") {
      j[key] = n;
    } else {
      j[key] = std::string(value);
    }
  }
  return ParseFaultRule(j);
}

void Faults::Add(FaultRule rule) {
  std::lock_guard lock(mu_);
  rules_.push_back(std::move(rule));
}

void Faults::Clear() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

Json Faults::List() const {
  std::lock_guard lock(mu_);
  Json j = Json::array();
  for (const auto& r : rules_) j.push_back(r.ToJson());
  return j;
}

// Latencies of all matching rules add up, 300 and 200 ms giving 500, but only the first replacing
// rule is used. A later one that adds no latency did not fire and keeps its count.
Faults::Action Faults::Take(std::string_view method, std::string_view path) {
  std::lock_guard lock(mu_);
  Action a;
  for (auto& r : rules_) {
    if (!r.Matches(method, path)) continue;
    bool fires = false;
    if (r.latency_ms) {
      a.latency += std::chrono::milliseconds(r.latency_ms);
      fires = true;
    }
    if (r.Replaces() && !a.rule) {
      a.rule = r;
      fires = true;
    }
    // count 1 means "once": the rule is gone after it fired.
    if (fires && r.count > 0 && --r.count == 0) r.count = -1;
  }
  // Spent rules are marked -1 because 0 means forever, and removed only now since erasing inside
  // the loop would invalidate it.
  std::erase_if(rules_, [](const FaultRule& r) { return r.count < 0; });
  return a;
}

}  // namespace zelvo::standin
