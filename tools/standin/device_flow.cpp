/*
 * Runs the device login from code request to token check. DeviceCode stores a pending record,
 * Decide or the auto-approve setting settles it, and DevicePoll turns an approved record into an
 * access and refresh token pair and removes it. DeviceToken later swaps a refresh token for a new
 * pair, and Authenticate maps an access token to its account. The Service methods here lock s_->mu
 * for their work on shared state, while the State helpers take no lock and rely on the caller's.
 * Device codes and tokens are stored as SHA-256 hashes, so the plain values exist only in the
 * replies.
 */
#include <chrono>

#include "standin/secrets.h"
#include "standin/service.h"
#include "standin/service_state.h"
#include "util/text.h"

namespace zelvo::standin {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Polls may arrive this much before the interval is up without being told to
// slow down: timers and clocks are never exact.
constexpr auto kPollTolerance = milliseconds(200);
// RFC 8628 user-code alphabet: no vowels, no look-alikes.
constexpr std::string_view kUserCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";
// One text for unknown, expired and reused tokens, so the answer does not tell a client which case
// it hit.
const char* const kInvalidRefresh = "invalid_grant: refresh token is invalid, expired or revoked";

// The user code as typed: case, dashes and spaces do not matter.
std::string normalizeUserCode(std::string_view in) {
  std::string out;
  for (char c : in) {
    // The dash exists only for display: "bcdf-ghjk" becomes "BCDFGHJK", the form kept in
    // user_code.
    if (c == '-' || c == ' ') continue;
    out += c;
  }
  return ToUpperASCII(out);
}

}  // namespace

// Scans the whole list even after a match, so the time taken does not depend on where the token
// sits. The refresh flag keeps the two kinds apart: an access token is not accepted where a
// refresh token is wanted, or the reverse. The result points into tokens and is valid only until
// that list changes.
auto Service::State::findToken(const std::string& hash, bool refresh) -> Token* {
  Token* found = nullptr;
  for (auto& t : tokens) {
    bool eq = ConstantTimeEqual(t.hash, hash);
    if (eq && t.refresh == refresh) found = &t;
  }
  return found;
}

// Adds one access and one refresh token under the given family and returns the client's answer.
// The caller holds the lock and saves afterwards. Both the cleanup and the appends can move
// entries, so pointers from findToken must not be used after this call.
Json Service::State::issueTokens(const std::string& account, const std::string& family) {
  const Time t = now();
  // Keep used refresh tokens until they expire: reuse of one is detected.
  std::erase_if(tokens, [&](const Token& k) { return t >= k.expires; });
  std::string access = "zat_" + RandomHex(32);
  std::string refresh = "zrt_" + RandomHex(32);
  // The two booleans are refresh and used, in that order; the tokens differ in the first one and
  // in their lifetime.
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
  // An expired login stays for another hour so that a late poll hears "expired_token" instead of
  // "unknown device code". One that expired at 12:10 can be removed from 13:10 on, by the next
  // request for a code.
  std::erase_if(s_->devices,
                [&](const State::Device& d) { return t >= d.expires.Add(std::chrono::hours(1)); });
  std::string device_code = RandomHex(32);
  State::Device d;
  d.code_hash = Sha256Hex(device_code);
  d.user_code = RandomFrom(kUserCodeAlphabet, 8);
  d.device_name = name;
  d.created = t;
  // Counting from creation makes the first poll wait a full interval too.
  d.last_poll = t;
  d.expires = t.Add(s_->cfg.code_ttl);
  d.interval = s_->cfg.interval.count();
  std::string shown = d.user_code.substr(0, 4) + "-" + d.user_code.substr(4);
  s_->devices.push_back(d);
  s_->save();

  Reply r;
  // The client must keep this value: the record holds only its hash, so it cannot be shown again.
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

  // States of a running login are reported with this configured status; malformed requests and
  // unknown codes get 400.
  const int flow = s_->cfg.flow_status;
  const Time t = s_->now();
  if (t >= dev->expires) return ErrorReply(flow, "expired_token");

  const auto since = t.Sub(dev->last_poll);
  // Updated even when the poll is too early, so the next wait is measured from this poll and not
  // from the last accepted one.
  dev->last_poll = t;
  // With an interval of 5 s, a poll after 4.8 s passes (4.8 + 0.2 is not below 5), while one after
  // 4.7 s is told to slow down.
  if (since + kPollTolerance < seconds(dev->interval)) {
    // The longer interval stays with this login: two early polls take it from 5 to 10 to 15
    // seconds.
    dev->interval += 5;
    s_->save();
    return ErrorReply(flow, "slow_down", dev->interval);
  }
  // Only a pending login is approved by itself, so an earlier denial stands. The approval takes
  // effect within this same poll, which goes on to issue tokens.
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
      // Denial is reported once; after the record is gone, further polls get "unknown device
      // code".
      std::erase_if(s_->devices, [&](const State::Device& d) { return &d == dev; });
      s_->save();
      return ErrorReply(flow, "access_denied");
    }
    case State::Decision::kApproved:
      break;
  }
  // Copied first because dev dangles after the erase. Removing the record makes the device code
  // single-use.
  std::string account = dev->account;
  std::erase_if(s_->devices, [&](const State::Device& d) { return &d == dev; });
  Reply r;
  // A fresh family for each login, so that ending one login's sessions leaves the account's other
  // logins alone.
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
    // This removes access tokens as well as refresh tokens, since both carry the family. The name
    // is a copy because rec itself is among the erased entries.
    std::erase_if(s_->tokens, [&](const State::Token& k) { return k.family == family; });
    s_->save();
    return ErrorReply(400, kInvalidRefresh);
  }
  // Marked, not erased: the entry has to remain for a second use to be recognised above. The new
  // pair keeps the family, which links all rotations of one login.
  rec->used = true;
  // Copies, because issueTokens changes the list that rec points into.
  const std::string account = rec->account, family = rec->family;
  Reply r;
  r.body = s_->issueTokens(account, family);
  s_->save();
  return r;
}

std::optional<std::string> Service::Authenticate(std::string_view authorization) {
  std::string_view h = TrimSpace(authorization);
  // The seven characters include the space after the scheme, whose case is ignored. A lone
  // "Bearer" is six long after trimming and is refused here.
  if (h.size() < 7 || ToLowerASCII(h.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string_view token = TrimSpace(h.substr(7));
  if (token.empty()) return std::nullopt;
  std::lock_guard lock(s_->mu);
  State::Token* rec = s_->findToken(Sha256Hex(token), false);
  if (!rec || s_->now() >= rec->expires) return std::nullopt;
  // A token whose account no longer exists is worth nothing, even before it expires.
  if (!s_->accountById(rec->account)) return std::nullopt;
  return rec->account;
}

// --- verification page -------------------------------------------------------

std::optional<Service::PendingDevice> Service::FindPendingDevice(std::string_view user_code) {
  const std::string code = normalizeUserCode(user_code);
  std::lock_guard lock(s_->mu);
  const Time t = s_->now();
  std::optional<PendingDevice> found;
  for (const auto& d : s_->devices) {
    // Unknown, expired and already decided codes all end in nullopt. The result is a copy, so it
    // stays usable after the lock is released.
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
  // An empty name means the default account. The name is checked for denials too, although only an
  // approval uses it.
  if (name.empty()) name = s_->cfg.default_account;
  if (!validAccountName(name)) {
    return Error("account names are 1 to 32 of a-z, 0-9, '.', '_' and '-'");
  }
  const Time t = s_->now();
  State::Device* dev = nullptr;
  for (auto& d : s_->devices)
    if (ConstantTimeEqual(d.user_code, code)) dev = &d;
  // A decision is final: once a login is approved or denied, a second call gets this error.
  if (!dev || t >= dev->expires || dev->decision != State::Decision::kPending) {
    return Error("unknown or expired code");
  }
  if (approve) {
    // No tokens are made here; the device collects them with its next accepted DevicePoll.
    dev->decision = State::Decision::kApproved;
    dev->account = s_->ensureAccount(name).id;
  } else {
    dev->decision = State::Decision::kDenied;
  }
  s_->save();
  return Ok();
}

}  // namespace zelvo::standin
