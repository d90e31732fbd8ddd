/*
 * Stores, lists and delivers encrypted messages, and answers key lookups. SendMessage finds the
 * recipient by key fingerprint and files the ciphertext with a built-in sender, the impostor or an
 * account; deliver encrypts the service's own seed and echo texts to an account's claimed key.
 * Clients address threads by a sender hash, which is turned back into the stored sender id. Echo
 * replies wait in a queue that is emptied while other requests are handled, so no timer runs here.
 * The State helpers expect s_->mu to be held and leave saving to their callers.
 */
#include <algorithm>
#include <cstdio>
#include <map>

#include "standin/pgp.h"
#include "standin/secrets.h"
#include "standin/seed.h"
#include "standin/service.h"
#include "standin/service_state.h"
#include "util/text.h"

namespace zelvo::standin {

namespace {

// A ciphertext of exactly this size is still accepted.
constexpr size_t kMaxCiphertext = 262144;

// True for empty text as well, so callers check the length themselves.
bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Stricter than isHex because sender hashes are accepted in lower case only.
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
  // The length is checked after the separators are gone, so ten groups of four digits with spaces
  // between them pass.
  if (out.size() != 40 || !isHex(out)) return std::nullopt;
  return ToUpperASCII(out);
}

// Checks only length and characters, not the "m_" form of generated ids; an id that passes may
// still not exist.
bool validMessageId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '-';
  });
}

}  // namespace

std::string Service::State::newMessageId() { return "m_" + RandomHex(12); }

// Encrypts the text to the account's key and stores only the ciphertext. Success returns the new
// id, or an empty string when the sender is muted and nothing was stored, so callers must not take
// every success for a stored message. The time comes from the caller, which lets messages be dated
// in the past.
Result<std::string> Service::State::deliver(Account& acct, const std::string& sender,
                                            std::string_view markdown, const Time& at) {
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

// Call this only once the account has a claimed key: without one every delivery fails, yet the
// account is marked as seeded and is not tried again.
void Service::State::deliverSeeds(Account& acct) {
  if (acct.seeded) return;
  const Time t = now();
  for (const auto& seed : SeedSenders()) {
    for (const auto& msg : seed.messages) {
      // The "seed:" prefix makes the sender id, and the negative age puts the message that far
      // into the past.
      auto r = deliver(acct, "seed:" + seed.slug, msg.markdown, t.Add(-msg.age));
      if (!r) std::fprintf(stderr, "standin: seed message: %s\n", r.error().Message().c_str());
    }
  }
  acct.seeded = true;
}

// Delivers the replies that are due and returns whether the queue changed, so that callers save
// only when needed.
bool Service::State::flushEchoes() {
  const Time t = now();
  bool changed = false;
  // The first sender marked as echo writes the replies. Without one, due entries are dropped.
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
      // Dated with the due time, not the current one. With a delay of 2 s, a message sent at
      // 12:00:00 is answered at 12:00:02 even if the list is first fetched at 12:05.
      auto r = deliver(*a, echo_id, EchoReply(it->bytes, it->received.Format()), it->due);
      if (!r) std::fprintf(stderr, "standin: echo reply: %s\n", r.error().Message().c_str());
    }
    // Removed whether or not delivery worked, so a failing reply is logged once and does not block
    // the queue.
    it = echoes.erase(it);
    changed = true;
  }
  return changed;
}

// Describes a message without its content; GetMessage adds the ciphertext. The size counts the
// bytes of the ciphertext, not of the text inside.
Json Service::State::summaryJson(const Message& m, const std::string& account) const {
  Json j = Json::object();
  j["id"] = m.id;
  j["senderHash"] = senderHash(m.sender, account);
  j["size"] = static_cast<int64_t>(m.ciphertext.size());
  j["createdAt"] = timeJson(m.created);
  j["readAt"] = optTimeJson(m.read);
  return j;
}

// --- threads and messages ----------------------------------------------------

Reply Service::ListThreads(const std::string& account) {
  std::lock_guard lock(s_->mu);
  // Comes before the messages are counted, so that an echo reply that has just fallen due is part
  // of this answer.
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
    // The count was raised above, so 1 marks the first message, whose time must be taken because
    // last holds no real value yet.
    if (th.count == 1 || m.created > th.last) th.last = m.created;
  }
  std::vector<Thread> threads;
  // A second pass, so the hash is computed once per sender and not once per message.
  for (auto& [sender, th] : by_sender) {
    th.hash = s_->senderHash(sender, account);
    th.muted = acct->muted.count(sender) != 0;
    threads.push_back(th);
  }
  // Newest thread first. Equal times are ordered by hash, which keeps the list the same from call
  // to call.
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
  // Pointers into messages are fine here, because the lock is held and the list does not change
  // before they are used.
  std::vector<const State::Message*> list;
  for (const auto& m : s_->messages)
    if (m.account == account && m.sender == *sender) list.push_back(&m);
  // Oldest first, the opposite of the thread list. Storage order is not enough, since seed
  // messages and echo replies carry times earlier than their arrival. Messages with equal times
  // keep their storage order.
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
    // A message of another account is passed over and ends in the same 404 as an id that does not
    // exist.
    if (m.account != account || m.id != id) continue;
    // Fetching marks the message as read, and later fetches keep the first time. This precedes the
    // summary so that the answer already shows readAt.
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

// Checks the request before taking the lock, then looks for the fingerprint among the built-in
// senders, the impostor and the accounts' claimed keys, in that order. The first match takes the
// message.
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
  // The same prefixed form is stored as the sender and looked up in a recipient's muted set, so
  // the two must stay alike.
  const std::string from_id = "account:" + account;

  for (const auto& s : s_->senders) {
    if (s.fingerprint != *fp) continue;
    State::Received rec{"m_" + RandomHex(12), s.slug, from_id, *ciphertext, t};
    s_->received.push_back(rec);
    // The echo entry keeps the ciphertext's length and times but not its content; the reply is
    // built from those alone.
    if (s.echo) s_->echoes.push_back({account, ciphertext->size(), t, t.Add(s_->cfg.echo_delay)});
    // With a delay of zero the reply is due at once and is delivered within this request.
    s_->flushEchoes();
    s_->save();
    Reply r;
    r.status = 201;
    r.body["message"] = {{"id", rec.id}};
    return r;
  }
  // What the impostor fault made the client encrypt to lands with the impostor.
  if (s_->impostor && s_->impostor->fingerprint == *fp) {
    State::Received rec{"m_" + RandomHex(12), "impostor", from_id, *ciphertext, t};
    s_->received.push_back(rec);
    Reply r;
    r.status = 201;
    r.body["message"] = {{"id", rec.id}};
    return r;
  }
  for (auto& a : s_->accounts) {
    // A key that is not claimed cannot receive, even if its fingerprint fits.
    if (!a.key || a.key->status != "claimed" || a.key->fingerprint != *fp) continue;
    // A muted sender is not told: the send succeeds and nothing is stored.
    std::string id = "m_" + RandomHex(12);
    if (a.muted.count(from_id) == 0) {
      // Stored as the client encrypted it, while deliver encrypts the text itself.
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

// Muting stops later messages only: those already stored stay, and the thread is still listed with
// isMuted set. Repeating the same request changes nothing.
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
    // The set holds the sender id, not the hash the client sent, because delivery checks ids.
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

// Gives the key for answering a thread, so a client that knows only the sender hash can encrypt a
// reply.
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

// Unlike SendMessage, this takes the 40 digits without spaces or colons; either case is accepted.
Reply Service::LookupKey(std::string_view fingerprint) {
  if (fingerprint.size() != 40 || !isHex(fingerprint)) {
    return ErrorReply(400, "fingerprint must be 40 hex characters");
  }
  const std::string fp = ToUpperASCII(fingerprint);
  std::lock_guard lock(s_->mu);
  // Searches senders before accounts, as SendMessage does. An account key that is not claimed is
  // treated as absent. The pair holds copies of both strings.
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

}  // namespace zelvo::standin
