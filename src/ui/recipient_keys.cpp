/*
 * Fetches recipient keys and reconciles them with the stored contacts. Both lookups follow one
 * path: ask the service under a timeout, pass the answer through CheckServedKey, compare it with a
 * contacts snapshot, and write only when there is something to record. A write returns the new
 * snapshot wrapped around the key message; without one the key message travels alone. Accepting a
 * changed key is a separate command that the caller runs later.
 */
#include "ui/recipient_keys.h"

#include <chrono>
#include <utility>

#include "crypto/fingerprint.h"
#include "crypto/served_key.h"
#include "ui/msgs.h"
#include "util/context.h"
#include "util/time.h"

namespace zelvo::ui {

namespace {

constexpr auto kKeyTimeout = std::chrono::seconds(20);

}  // namespace

tui::Msg fetchReplyKey(Session& session, const std::string& senderHash, uint64_t gen,
                       const std::string& origin) {
  // A broken contacts file is reported before the service is asked: without
  // the pins there is nothing to hold the key against.
  const ContactsPtr before = session.Contacts().Load();
  if (before->broken()) return errMsg{*before->broken(), origin};

  const Context ctx = Context::Background().WithTimeout(kKeyTimeout);
  auto resp = session.Client().ReplyKey(ctx, senderHash);
  if (!resp) return errMsg{resp.error(), origin};
  // The caller knows only a sender hash, so the answer's own fingerprint is also the expected one.
  // This ties the key to the answer; tying it to the sender is left to the pin comparison below.
  auto key = crypto::CheckServedKey(resp->PublicKeyArmored, resp->Fingerprint, resp->Fingerprint);
  if (!key) return errMsg{key.error(), origin};

  // Nothing to write when the pin is the key served and no change is on record.
  if (const config::Contact* c = before->Sender(senderHash); c != nullptr) {
    if (c->Fingerprint == key->fingerprint && !c->KeyChanged()) {
      return replyKeyLoadedMsg{*std::move(key), gen, config::PinOutcome::kSame};
    }
    // This same change is already on record, so it is reported again, with the old pin, without
    // another write.
    if (!c->Fingerprint.empty() && c->ChangedFingerprint == key->fingerprint) {
      return replyKeyLoadedMsg{*std::move(key), gen, config::PinOutcome::kChanged, c->Fingerprint};
    }
  }
  config::PinOutcome outcome = config::PinOutcome::kSame;
  std::string pinned;
  auto snap = session.Contacts().Change([&](config::Contacts& all) {
    // Read inside the change because the contacts may differ from `before` by now, and ahead of
    // ObserveReplyKey so that the message carries the pin as it stood before this key was
    // observed.
    if (const config::Contact* c = all.BySender(senderHash); c != nullptr) pinned = c->Fingerprint;
    outcome = all.ObserveReplyKey(senderHash, key->fingerprint, Time::Now());
  });
  if (!snap) return errMsg{snap.error(), origin};
  return contactsMsg{*snap, replyKeyLoadedMsg{*std::move(key), gen, outcome, pinned}};
}

tui::Msg lookUpKey(Session& session, const std::string& typed, uint64_t gen,
                   const std::string& origin) {
  auto fp = crypto::NormalizeFingerprint(typed);
  if (!fp) return errMsg{fp.error(), origin};
  const Context ctx = Context::Background().WithTimeout(kKeyTimeout);
  auto resp = session.Client().LookupKey(ctx, *fp);
  if (!resp) return errMsg{resp.error(), origin};
  auto key = crypto::CheckServedKey(resp->PublicKeyArmored, *fp, resp->Fingerprint);
  if (!key) return errMsg{key.error(), origin};

  const ContactsPtr before = session.Contacts().Load();
  // A known contact needs no new record, and a broken file is left alone; the checked key is
  // returned in both cases.
  if (before->broken() || before->contacts().ByFingerprint(key->fingerprint) != nullptr) {
    return publicKeyLoadedMsg{*std::move(key), gen, config::PinOutcome::kSame};
  }
  config::PinOutcome outcome = config::PinOutcome::kSame;
  auto snap = session.Contacts().Change([&](config::Contacts& all) {
    outcome = all.ObserveLookupKey(key->fingerprint, Time::Now());
  });
  // The key is the one asked for either way; only the record failed.
  if (!snap) return publicKeyLoadedMsg{*std::move(key), gen, config::PinOutcome::kSame};
  return contactsMsg{*snap, publicKeyLoadedMsg{*std::move(key), gen, outcome}};
}

tui::Cmd acceptKeyCmd(std::shared_ptr<Session> session, std::string senderHash,
                      std::string fingerprint, uint64_t gen, std::string origin) {
  // The command owns its captures, and the shared pointer keeps the session alive until it has
  // run.
  return [session = std::move(session), hash = std::move(senderHash), fp = std::move(fingerprint),
          gen, origin = std::move(origin)]() -> tui::Msg {
    auto snap = session->Contacts().Change(
        [&](config::Contacts& all) { all.AcceptKey(hash, fp, Time::Now()); });
    if (!snap) return errMsg{snap.error(), origin};
    return contactsMsg{*snap, keyAcceptedMsg{fp, gen}};
  };
}

}  // namespace zelvo::ui
