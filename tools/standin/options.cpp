/*
 * Turns the program's arguments into one Options value, or into the error that stops the start.
 * ParseOptions walks the arguments once: it splits off an inline value, checks that the flag is
 * known, fetches a value where one is due and hands it to a range-checking helper. The first error
 * ends the walk and the half-filled Options is dropped with it. A repeated flag overwrites its
 * earlier value, except --fault and --latency, which add a rule to the same list in command-line
 * order.
 */
#include "standin/options.h"

#include <charconv>
#include <cmath>
#include <set>

namespace zelvo::standin {

// The defaults quoted in this text are plain words, not taken from Options or the configuration
// structs. Whoever changes a default there has to change it here too.
const char* const kUsage = R"(usage: zelvo-host-standin [flags]

A local stand-in of the zelvo-host messaging service, for the demo and for
end-to-end tests. It listens on loopback only and prints its base URL as the
first line of standard output.

  --listen HOST:PORT     loopback address to listen on; port 0 picks a free one
                         (default 127.0.0.1:0)
  --approve auto|manual  approve device logins by themselves after
                         --approve-delay, or only on the /device page (default auto)
  --approve-delay SEC    delay before an automatic approval (default 2)
  --account NAME         account that automatic approvals sign into (default demo)
  --token-ttl SEC        access-token lifetime (default 1800)
  --refresh-ttl SEC      refresh-token lifetime (default 2592000)
  --code-ttl SEC         device-code lifetime (default 600)
  --interval SEC         polling interval asked of the device (default 2)
  --flow-status 400|200  status of the device-flow state answers
                         (authorization_pending, slow_down, ...) (default 400)
  --echo-delay SEC       delay before the echo contact answers (default 0)
  --state FILE           keep the state in FILE across restarts
  --account-key FILE     armored public key to hold as the --account's claimed key
  --admin                serve the administration and fault interface /_standin/
  --latency MS           add MS milliseconds to every /api/ answer
  --fault RULE           inject a fault, e.g. path=/api/messages,status=503,count=1
                         (keys: path method latencyMs status error interval body
                         drop oversize impostor count); may be repeated;
                         impostor=asked|own serves the stand-in's impostor key
                         on key answers (GET /_standin/impostor names it)
  --log                  log method, path, status and body size of each answer to stderr
  --die-with-parent      exit when the parent process ends
  --print-contacts       after the URL line, print a line per contact:
                         "contact<TAB>name<TAB>fingerprint[<TAB>echo]"
  --help                 show this text
)";

namespace {

// Must stay in step with the branches in ParseOptions. A flag with a branch but no entry here is
// rejected as unknown before its branch is tried; an entry without a branch would swallow its
// value and change nothing.
const std::set<std::string> kValueFlags = {
    "--listen",    "--approve",     "--approve-delay", "--echo-delay", "--account",
    "--token-ttl", "--refresh-ttl", "--code-ttl",      "--interval",   "--flow-status",
    "--state",     "--account-key", "--latency",       "--fault"};

// The whole text has to be consumed, so "2s" fails although from_chars reads the 2. The isfinite
// test is needed because from_chars also accepts "inf" and "nan", and a NaN would pass both range
// comparisons.
Result<double> number(const std::string& flag, const std::string& v, double lo, double hi) {
  double d = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(d) || d < lo || d > hi) {
    return Error(flag + ": not a number from " + std::to_string(static_cast<int64_t>(lo)) + " to " +
                 std::to_string(static_cast<int64_t>(hi)) + ": " + v);
  }
  return d;
}

// An empty text, trailing characters and a value too big for int64_t fail here just like one
// outside lo to hi, which are both allowed values.
Result<int64_t> integer(const std::string& flag, const std::string& v, int64_t lo, int64_t hi) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || n < lo || n > hi) {
    return Error(flag + ": not a whole number from " + std::to_string(lo) + " to " +
                 std::to_string(hi) + ": " + v);
  }
  return n;
}

// Rounds to the nearest millisecond: 0.25 becomes 250, and 0.0004 becomes 0.
std::chrono::milliseconds millis(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(seconds * 1000)));
}

Status parseListen(const std::string& v, Options& o) {
  // The last colon separates the port, so an IPv6 address keeps its own: "[::1]:8080" gives host
  // "[::1]" and port 8080. The brackets stay in the host, since IsLoopbackHost and Server::Bind
  // strip them themselves.
  size_t colon = v.rfind(':');
  if (colon == std::string::npos || colon == 0) return Error("--listen: expected HOST:PORT: " + v);
  std::string host = v.substr(0, colon);
  auto port = integer("--listen", v.substr(colon + 1), 0, 65535);
  if (!port) return port.error();
  if (!IsLoopbackHost(host)) {
    return Error("--listen: refusing " + host + ": only loopback addresses are allowed");
  }
  // Written only after both parts have passed, so a refused address leaves the options as they
  // were.
  o.host = host;
  o.port = static_cast<int>(*port);
  return Ok();
}

}  // namespace

Result<Options> ParseOptions(const std::vector<std::string>& args) {
  Options o;
  // Upper limit for the lifetimes and the interval, 31622400 seconds.
  constexpr int64_t kYear = 366LL * 24 * 3600;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    // Tells "--state=" (an empty value was given) from "--state" (the value is the next argument).
    bool has_value = false;
    // Only the first "=" splits, because a value may hold more of them:
    // "--fault=path=/api/messages,status=503" leaves "path=/api/messages,status=503" as the value.
    if (auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
      has_value = true;
    }
    // Advances the loop's own index when it takes the next argument, so that argument is not read
    // again as a flag. Call it at most once per flag.
    auto need = [&]() -> Result<std::string> {
      if (has_value) return value;
      if (i + 1 >= args.size()) return Error(flag + ": missing value");
      return args[++i];
    };
    auto boolean = [&]() -> Status {
      if (has_value) return Error(flag + " takes no value");
      return Ok();
    };

    Status st;
    if (flag == "--help" || flag == "-h") {
      o.help = true;
    } else if (flag == "--admin") {
      st = boolean();
      o.server.admin = true;
    } else if (flag == "--log") {
      st = boolean();
      o.server.log = true;
    } else if (flag == "--die-with-parent") {
      st = boolean();
      o.die_with_parent = true;
    } else if (flag == "--print-contacts") {
      st = boolean();
      o.print_contacts = true;
    } else if (!kValueFlags.contains(flag)) {
      st = Error("unknown flag " + flag);
    } else {
      auto v = need();
      if (!v) return v.error();
      if (flag == "--listen") {
        st = parseListen(*v, o);
      } else if (flag == "--approve") {
        if (*v == "auto" || *v == "manual") {
          o.service.auto_approve = *v == "auto";
        } else {
          st = Error("--approve: expected auto or manual: " + *v);
        }
      } else if (flag == "--approve-delay" || flag == "--echo-delay") {
        // Both delays share one range. The conditional in parentheses below yields the member
        // itself, not a copy, so the assignment lands in the chosen field.
        auto d = number(flag, *v, 0, 3600);
        if (!d) return d.error();
        (flag == "--approve-delay" ? o.service.approve_delay : o.service.echo_delay) = millis(*d);
      } else if (flag == "--account") {
        o.service.default_account = *v;
        if (v->empty() || v->size() > 32 ||
            v->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos) {
          st = Error("--account: 1 to 32 of a-z, 0-9, '.', '_' and '-': " + *v);
        }
      } else if (flag == "--token-ttl" || flag == "--refresh-ttl" || flag == "--code-ttl" ||
                 flag == "--interval") {
        // Zero is accepted for --token-ttl alone; the other three start at 1 second.
        auto n = integer(flag, *v, flag == "--token-ttl" ? 0 : 1, kYear);
        if (!n) return n.error();
        std::chrono::seconds d(*n);
        if (flag == "--token-ttl") o.service.token_ttl = d;
        if (flag == "--refresh-ttl") o.service.refresh_ttl = d;
        if (flag == "--code-ttl") o.service.code_ttl = d;
        if (flag == "--interval") o.service.interval = d;
      } else if (flag == "--flow-status") {
        if (*v == "400" || *v == "200") {
          o.service.flow_status = *v == "400" ? 400 : 200;
        } else {
          st = Error("--flow-status: expected 400 or 200: " + *v);
        }
      } else if (flag == "--state") {
        o.service.state_file = *v;
      } else if (flag == "--account-key") {
        o.account_key_file = *v;
      } else if (flag == "--latency") {
        auto n = integer(flag, *v, 0, 60000);
        if (!n) return n.error();
        // Latency has no setting of its own. It becomes an ordinary fault rule on the /api/ paths,
        // carried out by the same code as --fault.
        FaultRule r;
        r.path = "/api/*";
        r.latency_ms = *n;
        o.faults.push_back(r);
      } else if (flag == "--fault") {
        auto r = ParseFaultFlag(*v);
        // ParseFaultFlag sees only the value, so the flag's name is added to its error here.
        if (!r) return Wrap("--fault", r.error());
        o.faults.push_back(std::move(*r));
      }
    }
    // Reached after each flag. A branch that leaves st untouched, as --help does, counts as
    // success.
    if (!st) return st.error();
  }
  return o;
}

}  // namespace zelvo::standin
