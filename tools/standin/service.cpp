/*
 * Supplies the helpers the service's operations are built on: time and JSON formatting, input
 * checks, error replies, and lookups over the accounts and senders held in State. A sender is
 * known inside by an id and shown to an account as a keyed hash; senderHash makes that hash,
 * senderForHash finds the id again, and senderKey turns the id into a public key. The State
 * lookups take no lock themselves, so code calling them must already hold mu, as SetBaseURL does
 * for its write.
 */
#include "standin/service.h"

#include <algorithm>

#include "standin/secrets.h"
#include "standin/service_state.h"
#include "util/text.h"

namespace zelvo::standin {

namespace {

// Cuts the clock to whole milliseconds by integer division: 123456789 ns becomes 123000000 ns. The
// last argument keeps the result at offset 0.
Time systemNow() {
  Time t = Time::Now();
  return Time::FromUnix(t.Unix(), t.Nanos() / 1'000'000 * 1'000'000, 0);
}

}  // namespace

Json timeJson(const Time& t) { return t.Format(); }
// An absent time becomes an explicit null, so the member stays present in the JSON.
Json optTimeJson(const std::optional<Time>& t) { return t ? Json(t->Format()) : Json(nullptr); }

bool validAccountName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' || c == '.';
  });
}

// The result points into body, so it is valid only while body lives and is unchanged. A missing
// key and a value that is not text both give nullptr.
const std::string* textMember(const Json& body, const char* key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Compares only the first and last markers after trimming; the data between them is not parsed.
bool isArmored(std::string_view text, std::string_view type) {
  std::string_view t = TrimSpace(text);
  std::string begin = "-----BEGIN PGP " + std::string(type) + "-----";
  std::string end = "-----END PGP " + std::string(type) + "-----";
  return HasPrefix(t, begin) && HasSuffix(t, end);
}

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

Time Service::State::now() const { return cfg.clock ? cfg.clock() : systemNow(); }

auto Service::State::accountById(std::string_view id) -> Account* {
  for (auto& a : accounts)
    if (a.id == id) return &a;
  return nullptr;
}

auto Service::State::accountByName(std::string_view name) -> Account* {
  for (auto& a : accounts)
    if (a.name == name) return &a;
  return nullptr;
}

// Creates the account on first use and does not check the name; validAccountName is a separate
// step.
auto Service::State::ensureAccount(std::string_view name) -> Account& {
  if (Account* a = accountByName(name)) return *a;
  Account a;
  a.id = RandomHex(8);
  a.name = std::string(name);
  accounts.push_back(std::move(a));
  return accounts.back();
}

auto Service::State::senderBySlug(std::string_view slug) -> Sender* {
  for (auto& s : senders)
    if (s.slug == slug) return &s;
  return nullptr;
}

std::string Service::State::senderHash(std::string_view sender_id,
                                       std::string_view account_id) const {
  // The newline keeps the two parts apart: without it "ab" + "c" and "a" + "bc" would hash alike.
  std::string data(sender_id);
  data += '\n';
  data += account_id;
  return HmacSha256Hex(secret, data);
}

std::vector<std::string> Service::State::senderIds() const {
  std::vector<std::string> ids;
  for (const auto& s : senders) ids.push_back(s.id);
  for (const auto& a : accounts) ids.push_back("account:" + a.id);
  return ids;
}

// An HMAC can't be reversed, so this hashes each known sender id for the account until one
// matches.
std::optional<std::string> Service::State::senderForHash(std::string_view hash,
                                                         const std::string& account) {
  for (const auto& id : senderIds())
    if (senderHash(id, account) == hash) return id;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> Service::State::senderKey(
    const std::string& sender_id) {
  // The 5 and 8 passed to substr are the lengths of "seed:" and "account:".
  if (HasPrefix(sender_id, "seed:")) {
    if (Sender* s = senderBySlug(sender_id.substr(5)))
      return std::make_pair(s->fingerprint, s->public_armored);
    return std::nullopt;
  }
  if (HasPrefix(sender_id, "account:")) {
    Account* a = accountById(sender_id.substr(8));
    // An account's key counts only once its status is "claimed"; before that the sender has no
    // key.
    if (a && a->key && a->key->status == "claimed")
      return std::make_pair(a->key->fingerprint, a->key->public_armored);
  }
  return std::nullopt;
}

Service::Service(ServiceConfig cfg) : s_(std::make_unique<State>()) { s_->cfg = std::move(cfg); }
// What changed last reaches the state file before the service is gone.
Service::~Service() { s_->stopSaving(); }

const ServiceConfig& Service::Config() const { return s_->cfg; }

void Service::SetBaseURL(std::string url) {
  std::lock_guard lock(s_->mu);
  s_->cfg.base_url = std::move(url);
}

}  // namespace zelvo::standin
