/*
 * Gives the operator direct control over accounts, keys, senders, messages and tokens, past the
 * checks that account holders face. The handlers hold the state mutex for their whole work and
 * answer with a Reply whose body is built from that state. Those that change accounts, messages or
 * tokens save before returning. One sender, the impostor, is kept apart from the regular list and
 * gets its key pair on first request.
 */
#include "standin/pgp.h"
#include "standin/service.h"
#include "standin/service_state.h"
#include "util/text.h"

namespace zelvo::standin {

// --- administration ----------------------------------------------------------

Reply Service::AdminClaimKey(std::string_view account_name, std::string_view armored) {
  if (!validAccountName(account_name)) return ErrorReply(400, "invalid account name");
  std::lock_guard lock(s_->mu);
  // Passing true skips the challenge, so the key counts as claimed without proof of the secret
  // half.
  auto key = s_->makeKey(armored, true);
  if (!key) return ErrorReply(400, key.error().Message());
  State::Account& acct = s_->ensureAccount(account_name);
  // Replaces whatever key the account had, even a claimed one, which PutAccountKey would refuse
  // with 409.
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
  // With no key left, PutAccountKey accepts a new upload even if the old key was claimed.
  acct->key.reset();
  s_->save();
  Reply r;
  r.body["ok"] = true;
  return r;
}

Reply Service::AdminAccount(std::string_view account_name) {
  std::lock_guard lock(s_->mu);
  // Must come before the counting below, so that the totals include what the flush changed.
  if (s_->flushEchoes()) s_->save();
  State::Account* acct = s_->accountByName(account_name);
  if (!acct) return ErrorReply(404, "no such account");
  Reply r;
  r.body["name"] = acct->name;
  r.body["id"] = acct->id;
  r.body["key"] = s_->keyJson(acct->key);
  Json senders = Json::object();
  // The hash is computed from sender and account together, so it is looked up for this account
  // rather than stored with the sender.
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
  // There are three outcomes: an error gives 409, an empty id gives 201 with delivered false, and
  // a real id gives 201 with delivered true.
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
    // Fields are picked one by one because a sender also holds its secret key, which must stay out
    // of the reply.
    r.body["senders"].push_back(
        {{"slug", s.slug}, {"name", s.name}, {"echo", s.echo}, {"fingerprint", s.fingerprint}});
  }
  return r;
}

Reply Service::AdminImpostor() {
  std::lock_guard lock(s_->mu);
  auto imp = s_->impostorSender();
  if (!imp) return ErrorReply(500, imp.error().Message());
  Reply r;
  r.body["fingerprint"] = (*imp)->fingerprint;
  r.body["publicKeyArmored"] = (*imp)->public_armored;
  return r;
}

// The pair is generated once and reused, so later calls report the same fingerprint. If generation
// fails, impostor stays empty and the next call tries again. The returned pointer refers into the
// state, so use it only while holding the mutex.
Result<Service::State::Sender*> Service::State::impostorSender() {
  if (!impostor) {
    auto pair = pgp::GenerateKeyPair("Impostor <impostor@standin.zelvo.invalid>");
    if (!pair) return Wrap("generate impostor key", pair.error());
    impostor = Sender{"seed:impostor",   "impostor",           "Impostor",          false,
                      pair->fingerprint, pair->public_armored, pair->secret_armored};
  }
  return &*impostor;
}

Reply Service::AdminReceived(std::string_view sender) {
  std::lock_guard lock(s_->mu);
  // The impostor is not in the senders list, so it needs its own branch; before its key exists the
  // name goes through the ordinary lookup.
  State::Sender* s =
      sender == "impostor" && s_->impostor ? &*s_->impostor : s_->senderBySlug(sender);
  if (!s) return ErrorReply(404, "no such sender");
  Reply r;
  r.body["messages"] = Json::array();
  for (const auto& m : s_->received) {
    if (m.sender_slug != s->slug) continue;
    std::string from = m.from;
    // "account:" is 8 characters, so substr(8) is the bare id. If no account has that id, the
    // stored text is shown as it is.
    if (HasPrefix(from, "account:"))
      if (State::Account* a = s_->accountById(from.substr(8))) from = a->name;
    Json j = {{"id", m.id},
              {"from", from},
              {"size", m.ciphertext.size()},
              {"receivedAt", timeJson(m.at)}};
    // A message that cannot be decrypted is still listed, with a null plaintext and the reason in
    // decryptError.
    auto plain = pgp::Decrypt(s->secret_armored, m.ciphertext);
    j["plaintext"] = plain ? Json(*plain) : Json(nullptr);
    if (!plain) j["decryptError"] = plain.error().Message();
    r.body["messages"].push_back(std::move(j));
  }
  return r;
}

Reply Service::AdminExpireAccessTokens() {
  std::lock_guard lock(s_->mu);
  // One instant serves the whole loop. Access tokens still valid are cut to it, and since expired
  // ones are skipped, no expiry moves later. Refresh tokens are left alone, so clients can still
  // renew.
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
  // Refresh tokens go too, unlike in AdminExpireAccessTokens, so clients cannot renew with what
  // they hold.
  s_->tokens.clear();
  s_->save();
  Reply r;
  r.body["ok"] = true;
  return r;
}

}  // namespace zelvo::standin
