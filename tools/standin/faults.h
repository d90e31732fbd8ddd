// Fault switches for reliability tests: added latency, a chosen status for a
// path, dropped connections and over-long bodies.
//
// A rule is given as JSON (admin interface) or as a flag text with the same
// keys: "path=/api/messages,status=503,count=1", "path=/api/*,latencyMs=300",
// "path=/api/messages/*,drop". Keys:
//   path      exact path, or a prefix when it ends in "*" ("*" alone: every path)
//   method    only this method (any when absent)
//   latencyMs added delay before the answer
//   status    answer with this status instead; the body is the service's error
//             body with "error" (default "injected fault") and "interval", or
//             exactly "body" when that is given (it may be empty)
//   drop      close the connection without an answer
//   oversize  answer normally but pad the JSON body beyond 2 MiB
//   impostor  on a key answer (a lookup or a reply key), serve the stand-in's
//             impostor key instead: "asked" under the fingerprint the real
//             answer names, "own" under the impostor's own fingerprint
//   count     fire this many times, then disappear (0 or absent: forever)
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace zelvo::standin {

struct FaultRule {
  std::string path = "*";
  std::string method;
  int64_t latency_ms = 0;
  int status = 0;
  std::string error;
  int64_t interval = 0;
  std::optional<std::string> body;
  bool drop = false;
  bool oversize = false;
  std::string impostor;  // "", "asked" or "own"
  int64_t count = 0;

  bool Matches(std::string_view method, std::string_view path) const;
  // True when the rule changes the answer, not only its timing.
  bool Replaces() const { return status != 0 || drop || oversize || !impostor.empty(); }
  Json ToJson() const;
};

Result<FaultRule> ParseFaultRule(const Json& j);
// "key=value,key=value,flag": the flag form of a rule.
Result<FaultRule> ParseFaultFlag(std::string_view text);

class Faults {
 public:
  void Add(FaultRule rule);
  void Clear();
  Json List() const;

  struct Action {
    std::chrono::milliseconds latency{0};
    std::optional<FaultRule> rule;  // the first matching rule that replaces the answer
  };
  // What to do for one request; counts down the rules that fire.
  Action Take(std::string_view method, std::string_view path);

 private:
  mutable std::mutex mu_;
  std::vector<FaultRule> rules_;
};

}  // namespace zelvo::standin
