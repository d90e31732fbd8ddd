/*
 * Runs the life of an account's public key: upload, proof that the uploader holds the secret half,
 * and claim. An upload stores a pending key with a random code and returns that code encrypted to
 * the key itself. Sending the decrypted code back turns the key to claimed and triggers the seed
 * messages. The handlers take the state mutex before touching accounts and save after a change.
 */
#include <chrono>

#include "standin/pgp.h"
#include "standin/secrets.h"
#include "standin/service.h"
#include "standin/service_state.h"
#include "util/text.h"

namespace zelvo::standin {

namespace {

constexpr size_t kMaxPublicKey = 65536;
constexpr auto kVerifyWindow = std::chrono::minutes(15);
constexpr int kMaxVerifyFailures = 5;

}  // namespace

// The ciphertext and its expiry are shown only while the key is unclaimed. The plain code is left
// out, since returning it would make the proof worthless.
Json Service::State::keyJson(const std::optional<Key>& k) const {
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

// Builds a key without attaching it to an account, so a failure leaves the stored state alone. A
// claimed key returns early and gets no code, challenge or expiry.
auto Service::State::makeKey(std::string_view armored, bool claimed) -> Result<Key> {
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
  // Counted from the same instant as updated: a key made at 12:00 expires at 12:15. That same time
  // goes into the encrypted text and the stored key.
  k.verify_expires = k.updated.Add(kVerifyWindow);
  auto ct = pgp::EncryptTo(armored, ChallengePlaintext(k.code, k.fingerprint, k.verify_expires));
  if (!ct) return Error("key cannot be used for encryption");
  k.challenge = std::move(*ct);
  return k;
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
  // makeKey has this limit too, but its errors become 400; checking here first gives 413.
  if (armored->size() > kMaxPublicKey) {
    return ErrorReply(413, "public key too large (at most 65536 bytes)");
  }
  std::lock_guard lock(s_->mu);
  State::Account* acct = s_->accountById(account);
  if (!acct) return ErrorReply(401, kInvalidTokenText);
  // Only a claimed key blocks an upload. A pending one is replaced, and its old code goes with it.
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
  // Spaces and line breaks are dropped anywhere in the code and letters lowered, so "AB12 cd34"
  // compares as "ab12cd34".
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
  // Tested before the comparison, so after five wrong codes even the right one is refused.
  if (key.failures >= kMaxVerifyFailures) {
    return ErrorReply(400, "too many wrong codes; upload the key again");
  }
  if (s_->now() >= key.verify_expires) {
    return ErrorReply(400, "verification challenge expired; upload the key again");
  }
  // The comparison takes the same time wherever the first difference lies, so response time gives
  // no hint about the code.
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
  // The seeds go out once the status is claimed and before save, so one save covers both changes.
  s_->deliverSeeds(*acct);
  s_->save();
  Reply r;
  r.body["key"] = s_->keyJson(acct->key);
  return r;
}

}  // namespace zelvo::standin
