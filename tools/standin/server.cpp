/*
 * Serves the messaging API, the device approval pages and the optional administration interface
 * over HTTP on a loopback address. The constructor configures the HTTP library and registers the
 * routes, Bind claims the port and fills the list of accepted Host values, and Run then blocks
 * until Stop; they have to be called in that order. An API request passes the Host check, then the
 * fault rules, then authentication and body parsing where the route asks for them, and at last the
 * Service, whose Reply is written as JSON. Pages and administration routes skip the fault rules.
 * Service and Faults are held by reference and shared by the handlers.
 */
#include "standin/server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>
#include <utility>

#include "util/text.h"

namespace zelvo::standin {

namespace {

using httplib::Request;
using httplib::Response;

// 1 MiB. The HTTP library refuses a longer body with 413 before a handler runs.
constexpr size_t kMaxRequestBody = 1 << 20;
// Set by api() on injected answers and looked for by the error handler, which then leaves the
// answer alone.
constexpr const char* kFaultHeader = "X-Standin-Fault";
// Larger than any answer the client reads.
constexpr size_t kOversizePadding = (2u << 20) + 4096;

// Ports are converted from network byte order. The -1 for other socket families equals no real
// port, so such a socket is never matched.
int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Shuts down the accepted socket that carries `req`, so the peer sees the
// connection end without an answer. The server's own handling then fails to
// write and closes the socket as usual; the descriptor is never closed here.
void dropConnection(const Request& req) {
  // The Request tells only the ports of its connection, not the descriptor, so the process's open
  // descriptors are searched through /proc, which ties this to Linux.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor that this directory scan
    // itself uses.
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(dir)) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    // A listening socket has no peer, so getpeername fails for it and it is passed over.
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0 ||
        ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) {
      continue;
    }
    // Both ports are needed. Accepted connections share the server's local port and differ in the
    // remote one; a client socket inside the same process has the two the other way round.
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    }
  }
  ::closedir(dir);
}

// Used for errors, for answers to methods other than GET and for administration; no-store keeps
// them out of caches.
void writeJson(Response& res, const Reply& r) {
  res.status = r.status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(EncodeJSON(r.body), "application/json; charset=utf-8");
}

// Bodies larger than this go compressed to a client that accepts gzip.
constexpr size_t kCompressAbove = 1024;

// A strong entity tag for a body: the same bytes, the same tag.
std::string entityTag(std::string_view body) {
  uint64_t h = 1469598103934665603ULL;  // 64-bit FNV-1a
  // Read as unsigned char, so bytes from 0x80 up, common in UTF-8 text, are not sign-extended
  // before they enter the hash.
  for (unsigned char c : body) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // The quotes belong to the tag's syntax. Two quotes, 16 digits and the terminator take 19 of the
  // 24 bytes.
  char buf[24];
  std::snprintf(buf, sizeof buf, "\"%016llx\"", static_cast<unsigned long long>(h));
  return buf;
}

// Whether an If-None-Match header names `tag` (a list, weak tags and "*" included).
bool matchesTag(std::string_view header, std::string_view tag) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t comma = header.find(',', pos);
    if (comma == std::string_view::npos) comma = header.size();
    // For a header such as W/"a1", "b2" the turns yield "a1" and then "b2": spaces and the weak
    // mark are removed before the comparison.
    std::string_view item = TrimSpace(header.substr(pos, comma - pos));
    if (HasPrefix(item, "W/")) item.remove_prefix(2);
    if (item == "*" || item == tag) return true;
    pos = comma + 1;
  }
  return false;
}

// A successful GET carries an ETag, and a client that holds that version gets
// "304 Not Modified" with no body.
void writeJsonGet(const Request& req, Response& res, const Reply& r) {
  // Failures take the uncached path, so an error never gets a tag that a client could revalidate
  // later.
  if (r.status != 200) return writeJson(res, r);
  // Encoded once, so the tag is computed from exactly the bytes that are sent.
  std::string body = EncodeJSON(r.body);
  const std::string tag = entityTag(body);
  res.set_header("ETag", tag);
  // Despite its name, no-cache lets the client keep the answer but makes it ask again before each
  // use; private keeps shared caches out.
  res.set_header("Cache-Control", "private, no-cache");
  if (req.has_header("If-None-Match") && matchesTag(req.get_header_value("If-None-Match"), tag)) {
    // The handler has already run by now, so a match saves the transfer and not the work.
    res.status = 304;
    return;
  }
  res.status = 200;
  // The HTTP library compresses an answer for a client that accepts gzip
  // when its type is exactly "application/json"; JSON is UTF-8 by definition,
  // so the charset is only named on answers too small to be worth it.
  const bool compress = body.size() > kCompressAbove;
  res.set_content(body, compress ? "application/json" : "application/json; charset=utf-8");
}

Json parseBody(const Request& req) {
  auto j = ParseJSON(req.body);
  // Broken JSON, arrays and plain values all end as null, the one case callers have to test for.
  if (!j || !j->is_object()) return Json();  // null: not an object
  return std::move(*j);
}

// Runs a handler; a body member of an unexpected type (which the JSON library
// reports by throwing) is the client's mistake, answered as such.
Reply guarded(const std::function<Reply()>& fn) {
  // Catching here matters: an exception that got past this point would reach the HTTP library's
  // exception handler and be answered with 500 instead of 400.
  try {
    return fn();
  } catch (const std::exception&) {
    return ErrorReply(400, "invalid_request: a member of the body has the wrong type");
  }
}

const Reply kBadBody = ErrorReply(400, "invalid_request: body must be a JSON object");

std::string htmlEscape(std::string_view s) {
  std::string out;
  // Control characters are removed before escaping. Both kinds of quote are replaced because the
  // result is also placed inside attribute values.
  for (char c : StripControlOneLine(s)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string formDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      // "%41" gives 4 * 16 + 1 = 65, the letter A. A percent sign without two hex digits after it
      // is kept as it stands, so "100%" survives.
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexDigitValue(s[i + 1]) >= 0 &&
               HexDigitValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitValue(s[i + 1]) * 16 + HexDigitValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `key` in an application/x-www-form-urlencoded body.
std::string formValue(std::string_view body, std::string_view key) {
  size_t pos = 0;
  // The pairs are split before they are decoded, so an encoded ampersand inside a value does not
  // cut it short. The first pair with the key wins; a missing key and a key without "=" both give
  // an empty text.
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    if (amp == std::string_view::npos) amp = body.size();
    std::string_view pair = body.substr(pos, amp - pos);
    size_t eq = pair.find('=');
    if (formDecode(pair.substr(0, eq)) == key) {
      return eq == std::string_view::npos ? std::string() : formDecode(pair.substr(eq + 1));
    }
    pos = amp + 1;
  }
  return {};
}

// The title is escaped here, but the body is inserted as HTML. Callers must escape whatever
// outside text they put into it.
std::string page(std::string_view title, std::string_view body) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         htmlEscape(title) +
         " · zelvo-host stand-in</title><style>"
         "body{font-family:system-ui,sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;"
         "color:#1d2330;background:#f6f7fb}"
         "main{background:#fff;border-radius:12px;padding:1.5rem 2rem;"
         "box-shadow:0 2px 12px #0001}"
         "label{display:block;margin:.8rem 0 .3rem;font-weight:600}"
         "input{font:inherit;padding:.5rem;width:100%;box-sizing:border-box}"
         "input[name=user_code]{font-family:monospace;font-size:1.4rem;letter-spacing:.15em;"
         "text-transform:uppercase}"
         "button{font:inherit;padding:.5rem 1.2rem;margin:1rem .5rem 0 0;border-radius:6px;"
         "border:1px solid #889}"
         "button[value=approve]{background:#2f6fed;color:#fff;border-color:#2f6fed}"
         ".note{color:#667}.ok{color:#1b7f3b}.err{color:#b3261e}"
         "</style></head><body><main><h1>" +
         htmlEscape(title) + "</h1>\n" + std::string(body) + "\n</main></body></html>\n";
}

void writeHtml(Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  // The pages load nothing and run no script. Inline style has to be allowed for the style block
  // in page(), and form-action must admit this server or the approval form could not be sent.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                 "frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_content(html, "text/html; charset=utf-8");
}

std::string approvalForm(std::string_view user_code, std::string_view account,
                         std::string_view note) {
  // The note goes in as HTML, escaped by the caller if needed, while code and account are escaped
  // here. Both buttons are named "action", so the browser sends the value of the one that was
  // pressed.
  return std::string(note) +
         "<p>Type the code your terminal shows to let that device into the account.</p>"
         "<form method=\"post\" action=\"/device\">"
         "<label for=\"user_code\">Code</label>"
         "<input id=\"user_code\" name=\"user_code\" autocomplete=\"off\" autofocus "
         "maxlength=\"16\" placeholder=\"BCDF-GHJK\" value=\"" +
         htmlEscape(user_code) +
         "\">"
         "<label for=\"account\">Account</label>"
         "<input id=\"account\" name=\"account\" maxlength=\"32\" value=\"" +
         htmlEscape(account) +
         "\">"
         "<button type=\"submit\" name=\"action\" value=\"approve\">Approve</button>"
         "<button type=\"submit\" name=\"action\" value=\"deny\">Deny</button>"
         "</form>";
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  // The one name that is accepted. Others are turned down without a lookup, because what a name
  // resolves to can change after the check.
  if (host == "localhost") return true;
  std::string h(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

// Keeps references to the service and the faults, so both must outlive the server. Bind writes
// hosts before Run starts the handlers that read it, which is why it needs no lock.
struct Server::Impl {
  Service& service;
  Faults& faults;
  ServerConfig cfg;
  httplib::Server http;
  std::set<std::string> hosts;  // accepted Host header values

  Impl(Service& s, Faults& f, ServerConfig c) : service(s), faults(f), cfg(c) {}

  // Only names of this loopback server: a page elsewhere whose name was made
  // to resolve to 127.0.0.1 (DNS rebinding) is turned away.
  bool hostAllowed(const Request& req) const {
    // A request without the header is let through, as browsers always send one. The comparison
    // ignores case and includes the port, so "LOCALHOST:8080" passes on port 8080 and
    // "localhost:9090" does not.
    if (!req.has_header("Host")) return true;
    return hosts.count(ToLowerASCII(req.get_header_value("Host"))) != 0;
  }

  using Handler = std::function<Reply(const Request&)>;
  using AuthedHandler = std::function<Reply(const std::string& account, const Request&)>;

  // The service routes: Host check, faults, then the handler.
  httplib::Server::Handler api(Handler fn) {
    return [this, fn = std::move(fn)](const Request& req, Response& res) {
      if (!hostAllowed(req)) return writeJson(res, ErrorReply(421, "unexpected Host header"));
      // Asked once per request and only after the Host check, so a refused request does not touch
      // the fault rules.
      Faults::Action act = faults.Take(req.method, req.path);
      // Holds up just the thread that serves this request. The delay comes before everything else,
      // so it also applies to dropped connections and injected errors.
      if (act.latency.count() > 0) std::this_thread::sleep_for(act.latency);
      if (act.rule && act.rule->drop) {
        dropConnection(req);
        // Gives the HTTP library an answer to finish with. Once the connection is shut down it
        // cannot be delivered.
        res.status = 500;
        return;
      }
      // The handler is not called on this path, so an injected status leaves the service's state
      // unchanged.
      if (act.rule && act.rule->status) {
        // Marks the answer as injected, and keeps the error handler from
        // filling in a body that is meant to be empty.
        res.set_header(kFaultHeader, "injected");
        // An optional value: a rule can ask for an empty body, which differs from giving none and
        // getting the JSON error below.
        if (act.rule->body) {
          res.status = act.rule->status;
          res.set_content(*act.rule->body, "text/plain; charset=utf-8");
          return;
        }
        const std::string text = act.rule->error.empty() ? "injected fault" : act.rule->error;
        return writeJson(res, ErrorReply(act.rule->status, text, act.rule->interval));
      }
      // From here on the request has really been carried out. The two faults that follow alter
      // only the answer, so a message sent under an oversize rule is still sent.
      Reply r = guarded([&] { return fn(req); });
      // Swaps the key in a successful key answer. With "asked" the fingerprint stays and no longer
      // fits the key; with "own" the impostor's fingerprint comes along and the two agree. If the
      // impostor key cannot be had, the real answer goes out.
      if (act.rule && !act.rule->impostor.empty() && r.status == 200 &&
          r.body.contains("publicKeyArmored")) {
        const Reply imp = service.AdminImpostor();
        if (imp.status == 200) {
          r.body["publicKeyArmored"] = imp.body["publicKeyArmored"];
          if (act.rule->impostor == "own") r.body["fingerprint"] = imp.body["fingerprint"];
        }
      }
      if (act.rule && act.rule->oversize) {
        // The original members are copied next to the 2101248 filler characters, so the answer
        // remains valid JSON and is merely too long.
        Json padded = Json::object();
        padded["padding"] = std::string(kOversizePadding, 'x');
        for (auto& [k, v] : r.body.items()) padded[k] = v;
        r.body = std::move(padded);
      }
      if (req.method == "GET") return writeJsonGet(req, res, r);
      writeJson(res, r);
    };
  }

  httplib::Server::Handler authed(AuthedHandler fn) {
    // Built on api(), so faults are applied before the token is looked at and an injected error
    // reaches a client that is not signed in. A missing header is passed on as an empty text.
    return api([this, fn = std::move(fn)](const Request& req) {
      auto account = service.Authenticate(req.get_header_value("Authorization"));
      if (!account) return ErrorReply(401, kInvalidTokenText);
      return fn(*account, req);
    });
  }

  // JSON-body variants.
  Handler withBody(std::function<Reply(const Json&)> fn) {
    // The two overloads are told apart by the callback's parameters: one argument for open routes,
    // two for routes with an account. Under authed() the token is checked first, so a bad token
    // with a bad body gives 401 and not 400.
    return [fn = std::move(fn)](const Request& req) {
      Json body = parseBody(req);
      if (body.is_null()) return kBadBody;
      return fn(body);
    };
  }
  AuthedHandler withBody(std::function<Reply(const std::string&, const Json&)> fn) {
    return [fn = std::move(fn)](const std::string& account, const Request& req) {
      Json body = parseBody(req);
      if (body.is_null()) return kBadBody;
      return fn(account, body);
    };
  }

  // Leaves out the fault rules, so they can still be listed and cleared while a rule breaks the
  // whole API. Answers carry no entity tag.
  httplib::Server::Handler admin(Handler fn) {
    return [this, fn = std::move(fn)](const Request& req, Response& res) {
      if (!hostAllowed(req)) return writeJson(res, ErrorReply(421, "unexpected Host header"));
      writeJson(res, guarded([&] { return fn(req); }));
    };
  }

  void routes() {
    // The callbacks capture the service by reference and live as long as the HTTP server.
    Service& s = service;
    // The device routes use api() without authed(), since a device has no token until this
    // exchange is complete.
    http.Post("/api/device/code", api(withBody([&s](const Json& b) { return s.DeviceCode(b); })));
    http.Post("/api/device/poll", api(withBody([&s](const Json& b) { return s.DevicePoll(b); })));
    http.Post("/api/device/token", api(withBody([&s](const Json& b) { return s.DeviceToken(b); })));

    http.Get("/api/messages",
             authed([&s](const std::string& a, const Request&) { return s.ListThreads(a); }));
    http.Post("/api/messages", authed(withBody([&s](const std::string& a, const Json& b) {
                return s.SendMessage(a, b);
              })));
    http.Post("/api/messages/mute",
              authed(withBody([&s](const std::string& a, const Json& b) { return s.Mute(a, b); })));
    // A pattern has to match the whole path and its group cannot cross a slash, so this path is
    // not taken by the shorter patterns below. The group may be empty; the service then receives
    // an empty id.
    http.Get(R"(/api/messages/threads/([^/]*)/reply-key)",
             authed([&s](const std::string& a, const Request& req) {
               return s.ReplyKey(a, req.matches[1].str());
             }));
    http.Get(R"(/api/messages/threads/([^/]*))",
             authed([&s](const std::string& a, const Request& req) {
               return s.ListThreadMessages(a, req.matches[1].str());
             }));
    http.Get(R"(/api/messages/([^/]*))", authed([&s](const std::string& a, const Request& req) {
               return s.GetMessage(a, req.matches[1].str());
             }));
    // The account is ignored: being signed in is enough to look up a key.
    http.Get(R"(/api/pgp/keys/([^/]*))", authed([&s](const std::string&, const Request& req) {
               return s.LookupKey(req.matches[1].str());
             }));
    http.Get("/api/account/pgp-key",
             authed([&s](const std::string& a, const Request&) { return s.AccountKey(a); }));
    http.Put("/api/account/pgp-key", authed(withBody([&s](const std::string& a, const Json& b) {
               return s.PutAccountKey(a, b);
             })));
    http.Post("/api/account/pgp-key/verify",
              authed(withBody(
                  [&s](const std::string& a, const Json& b) { return s.VerifyAccountKey(a, b); })));

    // The pages are registered without api(), so each of them has to make the Host check itself.
    http.Get("/device", [this](const Request& req, Response& res) { devicePage(req, res); });
    http.Post("/device", [this](const Request& req, Response& res) { deviceDecision(req, res); });
    http.Get("/", [this](const Request& req, Response& res) {
      if (!hostAllowed(req)) return writeJson(res, ErrorReply(421, "unexpected Host header"));
      writeHtml(res, 200,
                page("zelvo-host stand-in",
                     "<p>A local stand-in of the messaging service. Approve a device login on "
                     "<a href=\"/device\">the device page</a>.</p>"));
    });

    // Without the admin setting these paths do not exist and are answered with 404 like other
    // unknown ones.
    if (cfg.admin) adminRoutes();
  }

  void devicePage(const Request& req, Response& res) {
    if (!hostAllowed(req)) return writeJson(res, ErrorReply(421, "unexpected Host header"));
    // A link may carry the code, which then fills the form. Opening it decides nothing; that takes
    // the POST.
    const std::string code = req.get_param_value("user_code");
    std::string note;
    if (!code.empty()) {
      // An unknown code changes only the note. The form is still shown with the code in it, so a
      // typing error can be corrected.
      if (auto dev = service.FindPendingDevice(code)) {
        const std::string name = dev->device_name.empty() ? "A device" : dev->device_name;
        note = "<p class=\"note\"><strong>" + htmlEscape(name) +
               "</strong> asks to sign in. Approve only if you started this login.</p>";
      } else {
        note = "<p class=\"err\">This code is unknown or has expired.</p>";
      }
    }
    writeHtml(res, 200,
              page("Device login", approvalForm(code, service.Config().default_account, note)));
  }

  void deviceDecision(const Request& req, Response& res) {
    if (!hostAllowed(req)) return writeJson(res, ErrorReply(421, "unexpected Host header"));
    const std::string code = formValue(req.body, "user_code");
    const std::string account = formValue(req.body, "account");
    const bool approve = formValue(req.body, "action") != "deny";
    // A refused decision brings the form back with the entered code and account and the reason
    // above it.
    if (auto st = service.Decide(code, account, approve); !st) {
      const std::string note = "<p class=\"err\">" + htmlEscape(st.error().Message()) + "</p>";
      return writeHtml(res, 400, page("Device login", approvalForm(code, account, note)));
    }
    writeHtml(res, 200,
              page(approve ? "Device approved" : "Device denied",
                   approve ? "<p class=\"ok\">Done. You can return to your terminal.</p>"
                           : "<p>The device was not let in. You can close this page.</p>"));
  }

  void adminRoutes() {
    Service& s = service;
    Faults& f = faults;
    auto ok = [] {
      Reply r;
      r.body["ok"] = true;
      return r;
    };
    http.Get("/_standin/health", admin([ok](const Request&) { return ok(); }));
    http.Get("/_standin/faults", admin([&f](const Request&) {
               Reply r;
               r.body["faults"] = f.List();
               return r;
             }));
    http.Post("/_standin/faults", admin([&f](const Request& req) {
                // Parsed directly instead of with parseBody, which would turn an array of rules
                // into null.
                auto parsed = ParseJSON(req.body);
                if (!parsed) return kBadBody;
                const Json body = std::move(*parsed);
                std::vector<FaultRule> rules;
                // A single rule is wrapped into an array of one, so both forms take the same path.
                for (const Json& item : body.is_array() ? body : Json::array({body})) {
                  auto rule = ParseFaultRule(item);
                  if (!rule) return ErrorReply(400, rule.error().Message());
                  rules.push_back(std::move(*rule));
                }
                // Added only after all rules have parsed: if the second of three is wrong, the
                // first is not left behind in the list.
                for (auto& r : rules) f.Add(std::move(r));
                Reply r;
                r.body["faults"] = f.List();
                return r;
              }));
    http.Delete("/_standin/faults", admin([&f, ok](const Request&) {
                  f.Clear();
                  return ok();
                }));
    http.Post("/_standin/device/approve", admin([&s, ok](const Request& req) {
                Json b = parseBody(req);
                if (b.is_null()) return kBadBody;
                // An absent member takes its default, here an approval. A member of another type
                // throws, and guarded() turns that into a 400.
                const bool deny = b.value("deny", false);
                auto st = s.Decide(b.value("user_code", ""), b.value("account", ""), !deny);
                if (!st) return ErrorReply(400, st.error().Message());
                return ok();
              }));
    http.Post("/_standin/tokens/expire",
              admin([&s](const Request&) { return s.AdminExpireAccessTokens(); }));
    http.Post("/_standin/tokens/revoke",
              admin([&s](const Request&) { return s.AdminRevokeTokens(); }));
    http.Get("/_standin/senders", admin([&s](const Request&) { return s.AdminSenders(); }));
    http.Get("/_standin/impostor", admin([&s](const Request&) { return s.AdminImpostor(); }));
    http.Get(R"(/_standin/senders/([^/]+)/received)",
             admin([&s](const Request& req) { return s.AdminReceived(req.matches[1].str()); }));
    http.Get(R"(/_standin/accounts/([^/]+))",
             admin([&s](const Request& req) { return s.AdminAccount(req.matches[1].str()); }));
    http.Put(R"(/_standin/accounts/([^/]+)/key)", admin([&s](const Request& req) {
               Json b = parseBody(req);
               if (b.is_null()) return kBadBody;
               return s.AdminClaimKey(req.matches[1].str(), b.value("publicKeyArmored", ""));
             }));
    http.Delete(R"(/_standin/accounts/([^/]+)/key)",
                admin([&s](const Request& req) { return s.AdminDeleteKey(req.matches[1].str()); }));
    http.Post(R"(/_standin/accounts/([^/]+)/messages)", admin([&s](const Request& req) {
                Json b = parseBody(req);
                if (b.is_null()) return kBadBody;
                return s.AdminDeliver(req.matches[1].str(), b.value("sender", ""),
                                      b.value("markdown", ""));
              }));
  }
};

Server::Server(Service& service, Faults& faults, ServerConfig cfg)
    : impl_(std::make_unique<Impl>(service, faults, cfg)) {
  auto& http = impl_->http;
  http.set_payload_max_length(kMaxRequestBody);
  // Answers go out as written: with Nagle's algorithm the body of an answer
  // waits for the client's delayed acknowledgement of its headers, some 40 ms
  // on every exchange of a kept-alive connection.
  http.set_socket_options([](int sock) {
    // Setting a callback replaces the library's own socket options, so they are applied first.
    httplib::default_socket_options(sock);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  // Every failure answer carries the service's error body, also those that
  // the HTTP layer produces itself (unknown path, oversized request).
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
    // An answer that already has a body came from a route and is kept. An injected one is kept
    // too, even when it is empty.
    if (!res.body.empty() || res.has_header(kFaultHeader)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string text;
    switch (res.status) {
      case 400:
        text = "bad request";
        break;
      case 404:
        text = "not found";
        break;
      case 413:
        text = "request body too large";
        break;
      case 414:
        text = "request target too long";
        break;
      default:
        text = "request failed";
    }
    writeJson(res, ErrorReply(res.status, text));
    return httplib::Server::HandlerResponse::Handled;
  }));
  // Catches what escapes the routes that do not use guarded(), such as the device pages.
  http.set_exception_handler([](const Request&, Response& res, const std::exception_ptr&) {
    writeJson(res, ErrorReply(500, "internal error"));
  });
  if (cfg.log) {
    http.set_logger([](const Request& req, const Response& res) {
      // Paths only: no query strings, headers or bodies, so no secret is
      // printed. The last number is the body's size as sent (compressed or not).
      std::fprintf(stderr, "standin: %s %s %d %zu\n", req.method.c_str(), req.path.c_str(),
                   res.status, res.body.size());
    });
  }
  impl_->routes();
}

// Defined where Impl is a complete type, which unique_ptr needs in order to delete it.
Server::~Server() = default;

Result<std::string> Server::Bind(const std::string& host, int port) {
  // Checked again here, so the rule also holds for a caller that did not go through ParseOptions.
  if (!IsLoopbackHost(host)) {
    return Error("refusing to listen on " + host + ": only loopback addresses are allowed");
  }
  // The name is replaced by a fixed address, so the system's name lookup has no say in where the
  // server listens.
  std::string bind_host = host == "localhost" ? "127.0.0.1" : host;
  // One bracket is enough to test for, because IsLoopbackHost accepts an opening bracket only
  // together with its closing one.
  if (bind_host.size() >= 2 && bind_host.front() == '[') {
    bind_host = bind_host.substr(1, bind_host.size() - 2);
  }
  int bound = port;
  if (port == 0) {
    // The system picks a free port, and the number it returns is the one that goes into the URL. A
    // negative number means failure.
    bound = impl_->http.bind_to_any_port(bind_host);
    if (bound < 0) return Error("cannot listen on " + host);
  } else if (!impl_->http.bind_to_port(bind_host, port)) {
    return Error("cannot listen on " + host + ":" + std::to_string(port));
  }
  // A colon marks an IPv6 address, which needs its brackets back in a URL: "::1" on port 8080
  // becomes "[::1]:8080".
  const std::string url_host =
      bind_host.find(':') != std::string::npos ? "[" + bind_host + "]" : bind_host;
  const std::string p = ":" + std::to_string(bound);
  // Any usual loopback name is accepted with this port, whichever address was bound. As a set it
  // absorbs the repetition when the bound host is one of the three.
  impl_->hosts = {url_host + p, "localhost" + p, "127.0.0.1" + p, "[::1]" + p};
  return "http://" + url_host + p;
}

// Blocks the calling thread while it serves, so Stop has to come from another one. Bind must have
// succeeded before.
bool Server::Run() { return impl_->http.listen_after_bind(); }

void Server::Stop() { impl_->http.stop(); }

bool Server::Running() const { return impl_->http.is_running(); }

}  // namespace zelvo::standin
