#include "standin/service.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/file_write.h"
#include "standin/pgp.h"
#include "standin/secrets.h"
#include "standin/seed.h"
#include "standin/store.h"
#include "util/text.h"

namespace zelvo::standin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kMaxCiphertext = 262144;
constexpr size_t kMaxPublicKey = 65536;
constexpr auto kVerifyWindow = std::chrono::minutes(15);
constexpr int kMaxVerifyFailures = 5;
// Polls may arrive this much before the interval is up without being told to
// slow down: timers and clocks are never exact.
constexpr auto kPollTolerance = milliseconds(200);
// RFC 8628 user-code alphabet: no vowels, no look-alikes.
constexpr std::string_view kUserCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";
constexpr int kStateVersion = 1;

const char* const kInvalidRefresh = "invalid_grant: refresh token is invalid, expired or revoked";

Time systemNow() {
  Time t = Time::Now();
  return Time::FromUnix(t.Unix(), t.Nanos() / 1'000'000 * 1'000'000, 0);
}

Json timeJson(const Time& t) { return t.Format(); }
Json optTimeJson(const std::optional<Time>& t) { return t ? Json(t->Format()) : Json(nullptr); }

Time parseTime(const Json& j) {
  if (!j.is_string()) return Time();
  auto r = Time::Parse(j.get<std::string>());
  return r ? *r : Time();
}

std::optional<Time> parseOptTime(const Json& j) {
  if (!j.is_string()) return std::nullopt;
  auto r = Time::Parse(j.get<std::string>());
  if (!r) return std::nullopt;
  return *r;
}

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool isLowerHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A fingerprint as the service stores it: 40 upper-case hex digits. Spaces and
// colons are dropped first; nullopt when anything else is wrong.
std::optional<std::string> normalizeFingerprint(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (c == ' ' || c == ':') continue;
    out += c;
  }
  if (out.size() != 40 || !isHex(out)) return std::nullopt;
  return ToUpperASCII(out);
}

bool validMessageId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '-';
  });
}

bool validAccountName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' || c == '.';
  });
}

// The user code as typed: case, dashes and spaces do not matter.
std::string normalizeUserCode(std::string_view in) {
  std::string out;
  for (char c : in) {
    if (c == '-' || c == ' ') continue;
    out += c;
  }
  return ToUpperASCII(out);
}

// A required text member; nullptr when absent or not a string.
const std::string* textMember(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool isArmored(std::string_view text, std::string_view type) {
  std::string_view t = TrimSpace(text);
  std::string begin = "-----BEGIN PGP " + std::string(type) + "-----";
  std::string end = "-----END PGP " + std::string(type) + "-----";
  return HasPrefix(t, begin) && HasSuffix(t, end);
}

}  // namespace

Reply ErrorReply(int status, std::string_view message, int64_t interval) {
  Reply r;
  r.status = status;
  r.body = Json::object();
  r.body["error"] = std::string(message);
  if (interval > 0) r.body["interval"] = interval;
  return r;
}

std::string ChallengePlaintext(std::string_view code, std::string_view fingerprint,
                               const Time& expires_at) {
  return std::string(code) +
         "\n\n(zelvo-host key verification: the line above is the code that proves you hold "
         "the secret key of " +
         std::string(fingerprint) + ". It is valid until " + expires_at.Format() + ".)\n";
}

// ---------------------------------------------------------------------------
// State

struct Service::State {
  struct Sender {
    std::string id;  // "seed:<slug>"
    std::string slug, name;
    bool echo = false;
    std::string fingerprint, public_armored, secret_armored;
  };
  struct Key {
    std::string id, fingerprint, status;  // "pending" or "claimed"
    std::string public_armored;
    std::string challenge, code;  // while pending
    Time verify_expires, updated;
    bool user_ids_warning = false;
    int failures = 0;
  };
  struct Account {
    std::string id, name;
    std::optional<Key> key;
    std::set<std::string> muted;  // sender ids
    bool seeded = false;
  };
  struct Message {
    std::string id, account, sender, ciphertext;  // account id, sender id
    Time created;
    std::optional<Time> read;
  };
  // A message sent to a seeded sender.
  struct Received {
    std::string id, sender_slug, from, ciphertext;  // from: sender id
    Time at;
  };
  enum class Decision { kPending, kApproved, kDenied };
  struct Device {
    std::string code_hash, user_code, device_name, account;
    Time created, expires, last_poll;
    int64_t interval = 0;
    Decision decision = Decision::kPending;
  };
  struct Token {
    std::string hash, account, family;
    bool refresh = false;
    bool used = false;  // a refresh token that was exchanged already
    Time expires;
  };
  struct Echo {
    std::string account;
    size_t bytes = 0;
    Time received, due;
  };

  ServiceConfig cfg;
  std::mutex mu;
  std::string secret;  // key of the pairwise sender hashes
  std::vector<Sender> senders;
  std::vector<Account> accounts;
  std::vector<Message> messages;
  std::vector<Received> received;
  std::vector<Device> devices;
  std::vector<Token> tokens;
  std::vector<Echo> echoes;

  Time now() const { return cfg.clock ? cfg.clock() : systemNow(); }

  // --- lookups -------------------------------------------------------------

  Account* accountById(std::string_view id) {
    for (auto& a : accounts)
      if (a.id == id) return &a;
    return nullptr;
  }
  Account* accountByName(std::string_view name) {
    for (auto& a : accounts)
      if (a.name == name) return &a;
    return nullptr;
  }
  Account& ensureAccount(std::string_view name) {
    if (Account* a = accountByName(name)) return *a;
    Account a;
    a.id = RandomHex(8);
    a.name = std::string(name);
    accounts.push_back(std::move(a));
    return accounts.back();
  }
  Sender* senderBySlug(std::string_view slug) {
    for (auto& s : senders)
      if (s.slug == slug) return &s;
    return nullptr;
  }

  std::string senderHash(std::string_view sender_id, std::string_view account_id) const {
    std::string data(sender_id);
    data += '\n';
    data += account_id;
    return HmacSha256Hex(secret, data);
  }

  // Every identity that can send to an account: the seeded senders and the accounts.
  std::vector<std::string> senderIds() const {
    std::vector<std::string> ids;
    for (const auto& s : senders) ids.push_back(s.id);
    for (const auto& a : accounts) ids.push_back("account:" + a.id);
    return ids;
  }

  std::optional<std::string> senderForHash(std::string_view hash, const std::string& account) {
    for (const auto& id : senderIds())
      if (senderHash(id, account) == hash) return id;
    return std::nullopt;
  }

  // The public key that reaches this sender, if it has one.
  std::optional<std::pair<std::string, std::string>> senderKey(const std::string& sender_id) {
    if (HasPrefix(sender_id, "seed:")) {
      if (Sender* s = senderBySlug(sender_id.substr(5)))
        return std::make_pair(s->fingerprint, s->public_armored);
      return std::nullopt;
    }
    if (HasPrefix(sender_id, "account:")) {
      Account* a = accountById(sender_id.substr(8));
      if (a && a->key && a->key->status == "claimed")
        return std::make_pair(a->key->fingerprint, a->key->public_armored);
    }
    return std::nullopt;
  }

  // --- tokens --------------------------------------------------------------

  // The record whose hash equals `hash`. Every record is compared, in time
  // that does not depend on where a mismatch is.
  Token* findToken(const std::string& hash, bool refresh) {
    Token* found = nullptr;
    for (auto& t : tokens) {
      bool eq = ConstantTimeEqual(t.hash, hash);
      if (eq && t.refresh == refresh) found = &t;
    }
    return found;
  }

  Json issueTokens(const std::string& account, const std::string& family) {
    const Time t = now();
    // Keep used refresh tokens until they expire: reuse of one is detected.
    std::erase_if(tokens, [&](const Token& k) { return t >= k.expires; });
    std::string access = "zat_" + RandomHex(32);
    std::string refresh = "zrt_" + RandomHex(32);
    tokens.push_back({Sha256Hex(access), account, family, false, false, t.Add(cfg.token_ttl)});
    tokens.push_back({Sha256Hex(refresh), account, family, true, false, t.Add(cfg.refresh_ttl)});
    Json j = Json::object();
    j["access_token"] = access;
    j["refresh_token"] = refresh;
    j["token_type"] = "Bearer";
    j["expires_in"] = static_cast<int64_t>(cfg.token_ttl.count());
    j["scope"] = "messages keys";
    return j;
  }

  // --- messages ------------------------------------------------------------

  std::string newMessageId() { return "m_" + RandomHex(12); }

  // Stores `markdown` from `sender` for the account, encrypted to its claimed
  // key. Nothing is stored while the sender is muted; empty id then.
  Result<std::string> deliver(Account& acct, const std::string& sender, std::string_view markdown,
                              const Time& at) {
    if (!acct.key || acct.key->status != "claimed") return Error("account has no claimed key");
    if (acct.muted.count(sender) != 0) return std::string();
    auto ct = pgp::EncryptTo(acct.key->public_armored, markdown);
    if (!ct) return ct.error();
    Message m;
    m.id = newMessageId();
    m.account = acct.id;
    m.sender = sender;
    m.ciphertext = std::move(*ct);
    m.created = at;
    messages.push_back(std::move(m));
    return messages.back().id;
  }

  void deliverSeeds(Account& acct) {
    if (acct.seeded) return;
    const Time t = now();
    for (const auto& seed : SeedSenders()) {
      for (const auto& msg : seed.messages) {
        auto r = deliver(acct, "seed:" + seed.slug, msg.markdown, t.Add(-msg.age));
        if (!r) std::fprintf(stderr, "standin: seed message: %s\n", r.error().Message().c_str());
      }
    }
    acct.seeded = true;
  }

  // Delivers the echo contact's answers that are due.
  bool flushEchoes() {
    const Time t = now();
    bool changed = false;
    const std::string echo_id = [&] {
      for (const auto& s : senders)
        if (s.echo) return s.id;
      return std::string();
    }();
    for (auto it = echoes.begin(); it != echoes.end();) {
      if (it->due > t) {
        ++it;
        continue;
      }
      if (Account* a = accountById(it->account); a && !echo_id.empty()) {
        auto r = deliver(*a, echo_id, EchoReply(it->bytes, it->received.Format()), it->due);
        if (!r) std::fprintf(stderr, "standin: echo reply: %s\n", r.error().Message().c_str());
      }
      it = echoes.erase(it);
      changed = true;
    }
    return changed;
  }

  Json summaryJson(const Message& m, const std::string& account) const {
    Json j = Json::object();
    j["id"] = m.id;
    j["senderHash"] = senderHash(m.sender, account);
    j["size"] = static_cast<int64_t>(m.ciphertext.size());
    j["createdAt"] = timeJson(m.created);
    j["readAt"] = optTimeJson(m.read);
    return j;
  }

  Json keyJson(const std::optional<Key>& k) const {
    if (!k) return nullptr;
    Json j = Json::object();
    j["id"] = k->id;
    j["fingerprint"] = k->fingerprint;
    j["status"] = k->status;
    bool pending = k->status != "claimed";
    j["verifyChallengeCiphertext"] = pending ? Json(k->challenge) : Json(nullptr);
    j["verifyExpiresAt"] = pending ? timeJson(k->verify_expires) : Json(nullptr);
    j["hasUserIdsWarning"] = k->user_ids_warning;
    j["updatedAt"] = timeJson(k->updated);
    return j;
  }

  // Stores `armored` as the account's key: claimed at once, or pending with a
  // fresh challenge.
  Result<Key> makeKey(std::string_view armored, bool claimed) {
    if (armored.size() > kMaxPublicKey) return Error("public key too large");
    if (!isArmored(armored, "PUBLIC KEY BLOCK")) {
      return Error("publicKeyArmored must be an ASCII-armored OpenPGP public key");
    }
    auto info = pgp::InspectPublicKey(armored);
    if (!info) return info.error();
    Key k;
    k.id = "key_" + RandomHex(8);
    k.fingerprint = info->fingerprint;
    k.public_armored = std::string(armored);
    k.user_ids_warning = info->has_user_ids;
    k.updated = now();
    if (claimed) {
      k.status = "claimed";
      return k;
    }
    k.status = "pending";
    k.code = RandomHex(16);
    k.verify_expires = k.updated.Add(kVerifyWindow);
    auto ct = pgp::EncryptTo(armored, ChallengePlaintext(k.code, k.fingerprint, k.verify_expires));
    if (!ct) return Error("key cannot be used for encryption");
    k.challenge = std::move(*ct);
    return k;
  }

  // --- persistence ---------------------------------------------------------

  Json snapshot() const {
    Json j = Json::object();
    j["version"] = kStateVersion;
    j["secret"] = secret;
    j["senders"] = Json::array();
    for (const auto& s : senders) {
      j["senders"].push_back({{"id", s.id},
                              {"slug", s.slug},
                              {"name", s.name},
                              {"echo", s.echo},
                              {"fingerprint", s.fingerprint},
                              {"publicKey", s.public_armored},
                              {"secretKey", s.secret_armored}});
    }
    j["accounts"] = Json::array();
    for (const auto& a : accounts) {
      Json aj = {{"id", a.id},
                 {"name", a.name},
                 {"seeded", a.seeded},
                 {"muted", Json(std::vector<std::string>(a.muted.begin(), a.muted.end()))}};
      if (a.key) {
        const Key& k = *a.key;
        aj["key"] = {{"id", k.id},
                     {"fingerprint", k.fingerprint},
                     {"status", k.status},
                     {"publicKey", k.public_armored},
                     {"challenge", k.challenge},
                     {"code", k.code},
                     {"verifyExpiresAt", timeJson(k.verify_expires)},
                     {"updatedAt", timeJson(k.updated)},
                     {"userIds", k.user_ids_warning},
                     {"failures", k.failures}};
      }
      j["accounts"].push_back(std::move(aj));
    }
    j["messages"] = Json::array();
    for (const auto& m : messages) {
      j["messages"].push_back({{"id", m.id},
                               {"account", m.account},
                               {"sender", m.sender},
                               {"ciphertext", m.ciphertext},
                               {"createdAt", timeJson(m.created)},
                               {"readAt", optTimeJson(m.read)}});
    }
    j["received"] = Json::array();
    for (const auto& r : received) {
      j["received"].push_back({{"id", r.id},
                               {"sender", r.sender_slug},
                               {"from", r.from},
                               {"ciphertext", r.ciphertext},
                               {"at", timeJson(r.at)}});
    }
    j["devices"] = Json::array();
    for (const auto& d : devices) {
      j["devices"].push_back({{"codeHash", d.code_hash},
                              {"userCode", d.user_code},
                              {"deviceName", d.device_name},
                              {"account", d.account},
                              {"createdAt", timeJson(d.created)},
                              {"expiresAt", timeJson(d.expires)},
                              {"lastPoll", timeJson(d.last_poll)},
                              {"interval", d.interval},
                              {"decision", static_cast<int>(d.decision)}});
    }
    // Tokens are kept only as digests: the file never holds a usable token.
    j["tokens"] = Json::array();
    for (const auto& t : tokens) {
      j["tokens"].push_back({{"hash", t.hash},
                             {"account", t.account},
                             {"family", t.family},
                             {"refresh", t.refresh},
                             {"used", t.used},
                             {"expiresAt", timeJson(t.expires)}});
    }
    j["echoes"] = Json::array();
    for (const auto& e : echoes) {
      j["echoes"].push_back({{"account", e.account},
                             {"bytes", e.bytes},
                             {"receivedAt", timeJson(e.received)},
                             {"dueAt", timeJson(e.due)}});
    }
    return j;
  }

  Status restore(const Json& j) {
    if (!j.is_object() || j.value("version", 0) != kStateVersion) {
      return Error("unsupported state file");
    }
    auto str = [](const Json& o, const char* k) { return o.value(k, std::string()); };
    secret = str(j, "secret");
    for (const auto& s : j.value("senders", Json::array())) {
      senders.push_back({str(s, "id"), str(s, "slug"), str(s, "name"), s.value("echo", false),
                         str(s, "fingerprint"), str(s, "publicKey"), str(s, "secretKey")});
    }
    for (const auto& a : j.value("accounts", Json::array())) {
      Account acct;
      acct.id = str(a, "id");
      acct.name = str(a, "name");
      acct.seeded = a.value("seeded", false);
      for (const auto& m : a.value("muted", Json::array()))
        if (m.is_string()) acct.muted.insert(m.get<std::string>());
      if (auto it = a.find("key"); it != a.end() && it->is_object()) {
        const Json& k = *it;
        Key key;
        key.id = str(k, "id");
        key.fingerprint = str(k, "fingerprint");
        key.status = str(k, "status");
        key.public_armored = str(k, "publicKey");
        key.challenge = str(k, "challenge");
        key.code = str(k, "code");
        key.verify_expires = parseTime(k.value("verifyExpiresAt", Json()));
        key.updated = parseTime(k.value("updatedAt", Json()));
        key.user_ids_warning = k.value("userIds", false);
        key.failures = k.value("failures", 0);
        acct.key = std::move(key);
      }
      accounts.push_back(std::move(acct));
    }
    for (const auto& m : j.value("messages", Json::array())) {
      messages.push_back({str(m, "id"), str(m, "account"), str(m, "sender"), str(m, "ciphertext"),
                          parseTime(m.value("createdAt", Json())),
                          parseOptTime(m.value("readAt", Json()))});
    }
    for (const auto& r : j.value("received", Json::array())) {
      received.push_back({str(r, "id"), str(r, "sender"), str(r, "from"), str(r, "ciphertext"),
                          parseTime(r.value("at", Json()))});
    }
    for (const auto& d : j.value("devices", Json::array())) {
      Device dev;
      dev.code_hash = str(d, "codeHash");
      dev.user_code = str(d, "userCode");
      dev.device_name = str(d, "deviceName");
      dev.account = str(d, "account");
      dev.created = parseTime(d.value("createdAt", Json()));
      dev.expires = parseTime(d.value("expiresAt", Json()));
      dev.last_poll = parseTime(d.value("lastPoll", Json()));
      dev.interval = d.value("interval", int64_t{0});
      dev.decision = static_cast<Decision>(std::clamp(d.value("decision", 0), 0, 2));
      devices.push_back(std::move(dev));
    }
    for (const auto& t : j.value("tokens", Json::array())) {
      tokens.push_back({str(t, "hash"), str(t, "account"), str(t, "family"),
                        t.value("refresh", false), t.value("used", false),
                        parseTime(t.value("expiresAt", Json()))});
    }
    for (const auto& e : j.value("echoes", Json::array())) {
      echoes.push_back({str(e, "account"), e.value("bytes", size_t{0}),
                        parseTime(e.value("receivedAt", Json())),
                        parseTime(e.value("dueAt", Json()))});
    }
    return Ok();
  }

  void save() {
    if (cfg.state_file.empty()) return;
    // Tokens and secrets live in it: owner-only, whatever an older copy had.
    if (auto st = platform::WriteFileAtomic(cfg.state_file, EncodeJSON(snapshot(), 1), 0600,
                                            platform::ModePolicy::kForce);
        !st) {
      std::fprintf(stderr, "standin: save state: %s\n", st.error().Message().c_str());
    }
  }
};

// ---------------------------------------------------------------------------

Service::Service(ServiceConfig cfg) : s_(std::make_unique<State>()) { s_->cfg = std::move(cfg); }
Service::~Service() = default;

const ServiceConfig& Service::Config() const { return s_->cfg; }

void Service::SetBaseURL(std::string url) {
  std::lock_guard lock(s_->mu);
  s_->cfg.base_url = std::move(url);
}

Status Service::Start() {
  std::lock_guard lock(s_->mu);
  if (!s_->cfg.state_file.empty()) {
    auto data = ReadFileIfExists(s_->cfg.state_file);
    if (!data) return data.error();
    if (*data) {
      auto j = ParseJSON(**data);
      if (!j) return Error("state file is not valid JSON");
      // A member of an unexpected type makes the library throw.
      try {
        if (auto st = s_->restore(*j); !st) return st;
      } catch (const std::exception&) {
        return Error("state file has a value of the wrong type");
      }
    }
  }
  if (s_->secret.empty()) s_->secret = RandomHex(32);
  for (const auto& seed : SeedSenders()) {
    if (s_->senderBySlug(seed.slug)) continue;
    auto pair = pgp::GenerateKeyPair(seed.name + " <" + seed.slug + "@standin.zelvo.invalid>");
    if (!pair) return Wrap("generate key for " + seed.slug, pair.error());
    s_->senders.push_back({"seed:" + seed.slug, seed.slug, seed.name, seed.echo, pair->fingerprint,
                           pair->public_armored, pair->secret_armored});
  }
  s_->save();
  return Ok();
}

// --- device login ------------------------------------------------------------

Reply Service::DeviceCode(const Json& body) {
  std::lock_guard lock(s_->mu);
  if (!body.is_object()) return ErrorReply(400, "invalid_request: body must be a JSON object");
  std::string name;
  if (auto it = body.find("device_name"); it != body.end()) {
    if (!it->is_string()) return ErrorReply(400, "invalid_request: device_name must be text");
    name = StripControlOneLine(it->get<std::string>());
    if (name.size() > 100) name.resize(100);
  }
  const Time t = s_->now();
  std::erase_if(s_->devices,
                [&](const State::Device& d) { return t >= d.expires.Add(std::chrono::hours(1)); });
  std::string device_code = RandomHex(32);
  State::Device d;
  d.code_hash = Sha256Hex(device_code);
  d.user_code = RandomFrom(kUserCodeAlphabet, 8);
  d.device_name = name;
  d.created = t;
  d.last_poll = t;
  d.expires = t.Add(s_->cfg.code_ttl);
  d.interval = s_->cfg.interval.count();
  std::string shown = d.user_code.substr(0, 4) + "-" + d.user_code.substr(4);
  s_->devices.push_back(d);
  s_->save();

  Reply r;
  r.body["device_code"] = device_code;
  r.body["user_code"] = shown;
  r.body["verification_uri"] = s_->cfg.base_url + "/device";
  r.body["verification_uri_complete"] = s_->cfg.base_url + "/device?user_code=" + shown;
  r.body["expires_in"] = static_cast<int64_t>(s_->cfg.code_ttl.count());
  r.body["interval"] = d.interval;
  return r;
}

Reply Service::DevicePoll(const Json& body) {
  std::lock_guard lock(s_->mu);
  const std::string* code = textMember(body, "device_code");
  if (!code || code->empty()) return ErrorReply(400, "invalid_request: device_code is required");
  const std::string hash = Sha256Hex(*code);
  State::Device* dev = nullptr;
  for (auto& d : s_->devices)
    if (ConstantTimeEqual(d.code_hash, hash)) dev = &d;
  if (!dev) return ErrorReply(400, "invalid_grant: unknown device code");

  const int flow = s_->cfg.flow_status;
  const Time t = s_->now();
  if (t >= dev->expires) return ErrorReply(flow, "expired_token");

  const auto since = t.Sub(dev->last_poll);
  dev->last_poll = t;
  if (since + kPollTolerance < seconds(dev->interval)) {
    dev->interval += 5;
    s_->save();
    return ErrorReply(flow, "slow_down", dev->interval);
  }
  if (s_->cfg.auto_approve && dev->decision == State::Decision::kPending &&
      t >= dev->created.Add(s_->cfg.approve_delay)) {
    dev->decision = State::Decision::kApproved;
    dev->account = s_->ensureAccount(s_->cfg.default_account).id;
  }
  switch (dev->decision) {
    case State::Decision::kPending:
      s_->save();
      return ErrorReply(flow, "authorization_pending", dev->interval);
    case State::Decision::kDenied: {
      std::erase_if(s_->devices, [&](const State::Device& d) { return &d == dev; });
      s_->save();
      return ErrorReply(flow, "access_denied");
    }
    case State::Decision::kApproved:
      break;
  }
  std::string account = dev->account;
  std::erase_if(s_->devices, [&](const State::Device& d) { return &d == dev; });
  Reply r;
  r.body = s_->issueTokens(account, RandomHex(8));
  s_->save();
  return r;
}

Reply Service::DeviceToken(const Json& body) {
  std::lock_guard lock(s_->mu);
  const std::string* grant = textMember(body, "grant_type");
  if (!grant || *grant != "refresh_token") {
    return ErrorReply(400, "unsupported_grant_type");
  }
  const std::string* token = textMember(body, "refresh_token");
  if (!token || token->empty())
    return ErrorReply(400, "invalid_request: refresh_token is required");
  State::Token* rec = s_->findToken(Sha256Hex(*token), true);
  const Time t = s_->now();
  if (!rec || t >= rec->expires) return ErrorReply(400, kInvalidRefresh);
  if (rec->used) {
    // A rotated refresh token came back: whoever holds it may have stolen it.
    // End every session of this login.
    const std::string family = rec->family;
    std::erase_if(s_->tokens, [&](const State::Token& k) { return k.family == family; });
    s_->save();
    return ErrorReply(400, kInvalidRefresh);
  }
  rec->used = true;
  const std::string account = rec->account, family = rec->family;
  Reply r;
  r.body = s_->issueTokens(account, family);
  s_->save();
  return r;
}

std::optional<std::string> Service::Authenticate(std::string_view authorization) {
  std::string_view h = TrimSpace(authorization);
  if (h.size() < 7 || ToLowerASCII(h.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string_view token = TrimSpace(h.substr(7));
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(s_->mu);
  State::Token* rec = s_->findToken(Sha256Hex(token), false);
  if (!rec || s_->now() >= rec->expires) return std::nullopt;
  if (!s_->accountById(rec->account)) return std::nullopt;
  return rec->account;
}

// --- threads and messages ----------------------------------------------------

Reply Service::ListThreads(const std::string& account) {
  std::lock_guard lock(s_->mu);
  if (s_->flushEchoes()) s_->save();
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  struct Thread {
    std::string hash;
    Time last;
    int64_t unread = 0, count = 0;
    bool muted = false;
  };
  std::map<std::string, Thread> by_sender;
  for (const auto& m : s_->messages) {
    if (m.account != account) continue;
    Thread& th = by_sender[m.sender];
    th.count++;
    if (!m.read) th.unread++;
    if (th.count == 1 || m.created > th.last) th.last = m.created;
  }
  std::vector<Thread> threads;
  for (auto& [sender, th] : by_sender) {
    th.hash = s_->senderHash(sender, account);
    th.muted = acct->muted.count(sender) != 0;
    threads.push_back(th);
  }
  std::sort(threads.begin(), threads.end(), [](const Thread& a, const Thread& b) {
    if (a.last != b.last) return a.last > b.last;
    return a.hash < b.hash;
  });
  Reply r;
  r.body["hasClaimedKey"] = acct->key && acct->key->status == "claimed";
  r.body["threads"] = Json::array();
  for (const auto& th : threads) {
    r.body["threads"].push_back({{"senderHash", th.hash},
                                 {"lastMessageAt", timeJson(th.last)},
                                 {"unreadCount", th.unread},
                                 {"messageCount", th.count},
                                 {"isMuted", th.muted}});
  }
  return r;
}

Reply Service::ListThreadMessages(const std::string& account, std::string_view sender_hash) {
  if (sender_hash.size() != 64 || !isLowerHex(sender_hash)) {
    return ErrorReply(400, "invalid sender hash");
  }
  std::lock_guard lock(s_->mu);
  if (s_->flushEchoes()) s_->save();
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  auto sender = s_->senderForHash(sender_hash, account);
  if (!sender) return ErrorReply(404, "thread not found");
  std::vector<const State::Message*> list;
  for (const auto& m : s_->messages)
    if (m.account == account && m.sender == *sender) list.push_back(&m);
  std::stable_sort(list.begin(), list.end(), [](const State::Message* a, const State::Message* b) {
    return a->created < b->created;
  });
  Reply r;
  r.body["hasClaimedKey"] = acct->key && acct->key->status == "claimed";
  r.body["isMuted"] = acct->muted.count(*sender) != 0;
  r.body["messages"] = Json::array();
  for (const auto* m : list) r.body["messages"].push_back(s_->summaryJson(*m, account));
  return r;
}

Reply Service::GetMessage(const std::string& account, std::string_view id) {
  if (!validMessageId(id)) return ErrorReply(400, "invalid message id");
  std::lock_guard lock(s_->mu);
  for (auto& m : s_->messages) {
    if (m.account != account || m.id != id) continue;
    if (!m.read) {
      m.read = s_->now();
      s_->save();
    }
    Reply r;
    Json detail = s_->summaryJson(m, account);
    detail["ciphertext"] = m.ciphertext;
    r.body["message"] = std::move(detail);
    return r;
  }
  return ErrorReply(404, "message not found");
}

Reply Service::SendMessage(const std::string& account, const Json& body) {
  const std::string* fp_text = textMember(body, "recipientFingerprint");
  const std::string* ciphertext = textMember(body, "ciphertext");
  if (!fp_text) return ErrorReply(400, "recipientFingerprint is required");
  if (!ciphertext) return ErrorReply(400, "ciphertext is required");
  auto fp = normalizeFingerprint(*fp_text);
  if (!fp) return ErrorReply(400, "recipientFingerprint must be 40 hex characters");
  if (ciphertext->size() > kMaxCiphertext) {
    return ErrorReply(413, "ciphertext too large (at most 262144 bytes)");
  }
  if (!isArmored(*ciphertext, "MESSAGE")) {
    return ErrorReply(400, "ciphertext must be an ASCII-armored OpenPGP message");
  }
  std::lock_guard lock(s_->mu);
  State::Account* from = s_->accountById(account);
  if (!from) return ErrorReply(401, kInvalidTokenText);
  const Time t = s_->now();
  const std::string from_id = "account:" + account;

  for (const auto& s : s_->senders) {
    if (s.fingerprint != *fp) continue;
    State::Received rec{"m_" + RandomHex(12), s.slug, from_id, *ciphertext, t};
    s_->received.push_back(rec);
    if (s.echo) s_->echoes.push_back({account, ciphertext->size(), t, t.Add(s_->cfg.echo_delay)});
    s_->flushEchoes();
    s_->save();
    Reply r;
    r.status = 201;
    r.body["message"] = {{"id", rec.id}};
    return r;
  }
  for (auto& a : s_->accounts) {
    if (!a.key || a.key->status != "claimed" || a.key->fingerprint != *fp) continue;
    // A muted sender is not told: the send succeeds and nothing is stored.
    std::string id = "m_" + RandomHex(12);
    if (a.muted.count(from_id) == 0) {
      State::Message m{id, a.id, from_id, *ciphertext, t, std::nullopt};
      s_->messages.push_back(std::move(m));
    }
    s_->save();
    Reply r;
    r.status = 201;
    r.body["message"] = {{"id", id}};
    return r;
  }
  return ErrorReply(404, "no recipient has the key " + *fp);
}

Reply Service::Mute(const std::string& account, const Json& body) {
  const std::string* hash = textMember(body, "senderHash");
  if (!hash) return ErrorReply(400, "senderHash is required");
  auto muted = body.is_object() ? body.find("muted") : body.end();
  if (!body.is_object() || muted == body.end() || !muted->is_boolean()) {
    return ErrorReply(400, "muted must be true or false");
  }
  if (hash->size() != 64 || !isLowerHex(*hash)) return ErrorReply(400, "invalid sender hash");
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  auto sender = s_->senderForHash(*hash, account);
  if (!sender) return ErrorReply(404, "thread not found");
  if (muted->get<bool>()) {
    acct->muted.insert(*sender);
  } else {
    acct->muted.erase(*sender);
  }
  s_->save();
  Reply r;
  r.body["ok"] = true;
  r.body["senderHash"] = *hash;
  r.body["isMuted"] = muted->get<bool>();
  return r;
}

Reply Service::ReplyKey(const std::string& account, std::string_view sender_hash) {
  if (sender_hash.size() != 64 || !isLowerHex(sender_hash)) {
    return ErrorReply(400, "invalid sender hash");
  }
  std::lock_guard lock(s_->mu);
  auto sender = s_->senderForHash(sender_hash, account);
  if (!sender) return ErrorReply(404, "thread not found");
  auto key = s_->senderKey(*sender);
  if (!key) return ErrorReply(404, "sender has no claimed key");
  Reply r;
  r.body["fingerprint"] = key->first;
  r.body["publicKeyArmored"] = key->second;
  return r;
}

Reply Service::LookupKey(std::string_view fingerprint) {
  if (fingerprint.size() != 40 || !isHex(fingerprint)) {
    return ErrorReply(400, "fingerprint must be 40 hex characters");
  }
  const std::string fp = ToUpperASCII(fingerprint);
  std::lock_guard lock(s_->mu);
  auto found = [&]() -> std::optional<std::pair<std::string, std::string>> {
    for (const auto& s : s_->senders)
      if (s.fingerprint == fp) return std::make_pair(s.fingerprint, s.public_armored);
    for (const auto& a : s_->accounts)
      if (a.key && a.key->status == "claimed" && a.key->fingerprint == fp)
        return std::make_pair(a.key->fingerprint, a.key->public_armored);
    return std::nullopt;
  }();
  if (!found) return ErrorReply(404, "no public key with fingerprint " + fp);
  Reply r;
  r.body["fingerprint"] = found->first;
  r.body["publicKeyArmored"] = found->second;
  return r;
}

// --- account key -------------------------------------------------------------

Reply Service::AccountKey(const std::string& account) {
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  Reply r;
  r.body["key"] = s_->keyJson(acct->key);
  return r;
}

Reply Service::PutAccountKey(const std::string& account, const Json& body) {
  const std::string* armored = textMember(body, "publicKeyArmored");
  if (!armored || armored->empty()) return ErrorReply(400, "publicKeyArmored is required");
  if (armored->size() > kMaxPublicKey) {
    return ErrorReply(413, "public key too large (at most 65536 bytes)");
  }
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  if (acct->key && acct->key->status == "claimed") {
    return ErrorReply(409, "account already has claimed key " + acct->key->fingerprint +
                               "; delete it on the website first");
  }
  auto key = s_->makeKey(*armored, false);
  if (!key) return ErrorReply(400, key.error().Message());
  acct->key = std::move(*key);
  s_->save();
  Reply r;
  r.body["key"] = s_->keyJson(acct->key);
  return r;
}

Reply Service::VerifyAccountKey(const std::string& account, const Json& body) {
  const std::string* code_text = textMember(body, "code");
  if (!code_text || TrimSpace(*code_text).empty()) return ErrorReply(400, "code is required");
  std::string code;
  for (char c : *code_text)
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') code += c;
  code = ToLowerASCII(code);
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  if (!acct->key) return ErrorReply(404, "no key uploaded; upload a public key first");
  State::Key& key = *acct->key;
  if (key.status == "claimed") return ErrorReply(409, "key is already claimed");
  if (key.failures >= kMaxVerifyFailures) {
    return ErrorReply(400, "too many wrong codes; upload the key again");
  }
  if (s_->now() >= key.verify_expires) {
    return ErrorReply(400, "verification challenge expired; upload the key again");
  }
  if (!ConstantTimeEqual(code, key.code)) {
    key.failures++;
    s_->save();
    return ErrorReply(400, "wrong verification code");
  }
  key.status = "claimed";
  key.challenge.clear();
  key.code.clear();
  key.failures = 0;
  key.updated = s_->now();
  s_->deliverSeeds(*acct);
  s_->save();
  Reply r;
  r.body["key"] = s_->keyJson(acct->key);
  return r;
}

// --- verification page -------------------------------------------------------

std::optional<Service::PendingDevice> Service::FindPendingDevice(std::string_view user_code) {
  const std::string code = normalizeUserCode(user_code);
  std::lock_guard lock(s_->mu);
  const Time t = s_->now();
  std::optional<PendingDevice> found;
  for (const auto& d : s_->devices) {
    if (ConstantTimeEqual(d.user_code, code) && d.decision == State::Decision::kPending &&
        t < d.expires) {
      found = PendingDevice{d.user_code.substr(0, 4) + "-" + d.user_code.substr(4), d.device_name,
                            d.expires};
    }
  }
  return found;
}

Status Service::Decide(std::string_view user_code, std::string_view account_name, bool approve) {
  const std::string code = normalizeUserCode(user_code);
  std::string name(TrimSpace(account_name));
  std::lock_guard lock(s_->mu);
  if (name.empty()) name = s_->cfg.default_account;
  if (!validAccountName(name)) {
    return Error("account names are 1 to 32 of a-z, 0-9, '.', '_' and '-'");
  }
  const Time t = s_->now();
  State::Device* dev = nullptr;
  for (auto& d : s_->devices)
    if (ConstantTimeEqual(d.user_code, code)) dev = &d;
  if (!dev || t >= dev->expires || dev->decision != State::Decision::kPending) {
    return Error("unknown or expired code");
  }
  if (approve) {
    dev->decision = State::Decision::kApproved;
    dev->account = s_->ensureAccount(name).id;
  } else {
    dev->decision = State::Decision::kDenied;
  }
  s_->save();
  return Ok();
}

// --- administration ----------------------------------------------------------

Reply Service::AdminClaimKey(std::string_view account_name, std::string_view armored) {
  if (!validAccountName(account_name)) return ErrorReply(400, "invalid account name");
  std::lock_guard lock(s_->mu);
  auto key = s_->makeKey(armored, true);
  if (!key) return ErrorReply(400, key.error().Message());
  State::Account& acct = s_->ensureAccount(account_name);
  acct.key = std::move(*key);
  s_->deliverSeeds(acct);
  s_->save();
  Reply r;
  r.body["key"] = s_->keyJson(acct.key);
  return r;
}

Reply Service::AdminDeleteKey(std::string_view account_name) {
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountByName(account_name);
  if (!acct) return ErrorReply(404, "no such account");
  acct->key.reset();
  s_->save();
  Reply r;
  r.body["ok"] = true;
  return r;
}

Reply Service::AdminAccount(std::string_view account_name) {
  std::lock_guard lock(s_->mu);
  if (s_->flushEchoes()) s_->save();
  State::Account* acct = s_->accountByName(account_name);
  if (!acct) return ErrorReply(404, "no such account");
  Reply r;
  r.body["name"] = acct->name;
  r.body["id"] = acct->id;
  r.body["key"] = s_->keyJson(acct->key);
  Json senders = Json::object();
  for (const auto& s : s_->senders) senders[s.slug] = s_->senderHash(s.id, acct->id);
  r.body["senderHashes"] = std::move(senders);
  int64_t total = 0, unread = 0;
  for (const auto& m : s_->messages) {
    if (m.account != acct->id) continue;
    total++;
    if (!m.read) unread++;
  }
  r.body["messageCount"] = total;
  r.body["unreadCount"] = unread;
  return r;
}

Reply Service::AdminDeliver(std::string_view account_name, std::string_view sender,
                            std::string_view markdown) {
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountByName(account_name);
  if (!acct) return ErrorReply(404, "no such account");
  State::Sender* s = s_->senderBySlug(sender);
  if (!s) return ErrorReply(404, "no such sender");
  auto id = s_->deliver(*acct, s->id, markdown, s_->now());
  if (!id) return ErrorReply(409, id.error().Message());
  s_->save();
  Reply r;
  r.status = 201;
  r.body["id"] = *id;
  r.body["delivered"] = !id->empty();
  r.body["senderHash"] = s_->senderHash(s->id, acct->id);
  return r;
}

Reply Service::AdminSenders() {
  std::lock_guard lock(s_->mu);
  Reply r;
  r.body["senders"] = Json::array();
  for (const auto& s : s_->senders) {
    r.body["senders"].push_back(
        {{"slug", s.slug}, {"name", s.name}, {"echo", s.echo}, {"fingerprint", s.fingerprint}});
  }
  return r;
}

Reply Service::AdminReceived(std::string_view sender) {
  std::lock_guard lock(s_->mu);
  State::Sender* s = s_->senderBySlug(sender);
  if (!s) return ErrorReply(404, "no such sender");
  Reply r;
  r.body["messages"] = Json::array();
  for (const auto& m : s_->received) {
    if (m.sender_slug != s->slug) continue;
    std::string from = m.from;
    if (HasPrefix(from, "account:"))
      if (State::Account* a = s_->accountById(from.substr(8))) from = a->name;
    Json j = {{"id", m.id},
              {"from", from},
              {"size", m.ciphertext.size()},
              {"receivedAt", timeJson(m.at)}};
    auto plain = pgp::Decrypt(s->secret_armored, m.ciphertext);
    j["plaintext"] = plain ? Json(*plain) : Json(nullptr);
    if (!plain) j["decryptError"] = plain.error().Message();
    r.body["messages"].push_back(std::move(j));
  }
  return r;
}

Reply Service::AdminExpireAccessTokens() {
  std::lock_guard lock(s_->mu);
  const Time t = s_->now();
  for (auto& k : s_->tokens)
    if (!k.refresh && k.expires > t) k.expires = t;
  s_->save();
  Reply r;
  r.body["ok"] = true;
  return r;
}

Reply Service::AdminRevokeTokens() {
  std::lock_guard lock(s_->mu);
  s_->tokens.clear();
  s_->save();
  Reply r;
  r.body["ok"] = true;
  return r;
}

}  // namespace zelvo::standin
