#include "ui/drafts.h"

#include <string.h>  // explicit_bzero

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "config/drafts.h"
#include "crypto/encrypt.h"
#include "crypto/keyring.h"
#include "ui/msgs.h"
#include "util/time.h"

namespace zelvo::ui {

namespace {

// The order of the draft files' changes. Each command takes a ticket when it
// is made; a removal records its ticket for the slot, and a save with an
// older ticket is dropped. The lock also keeps one slot's write and removal
// from running at once.
std::atomic<uint64_t> nextTicket{1};
std::mutex slotsMu;
std::map<std::string, uint64_t>& removedAt() {
  static std::map<std::string, uint64_t> m;
  return m;
}

Result<config::DraftStore> openStore() {
  auto dir = config::DraftsDir();
  if (!dir.ok()) return dir.error();
  return config::DraftStore(*dir);
}

// "14:02" for an instant, in the local zone.
std::string clockOf(const Time& t) {
  const std::string text = t.Local().Format();
  return text.size() >= 16 ? text.substr(11, 5) : text;
}

void wipe(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

tui::Cmd saveDraftCmd(std::shared_ptr<Session> session, std::string slot, std::string body,
                      uint64_t gen, uint64_t edit, std::string moveFrom) {
  const uint64_t ticket = nextTicket.fetch_add(1);
  return [session = std::move(session), slot = std::move(slot), body = std::move(body), gen, edit,
          moveFrom = std::move(moveFrom), ticket]() mutable -> tui::Msg {
    const SecureBytes plain = config::EncodeDraft(slot, Time::Now(), body);
    wipe(body);
    auto own = session->Keys().OwnPublicKey();
    if (!own) return draftSavedMsg{gen, edit, /*noKey=*/true, own.error()};
    auto armored = crypto::EncryptToArmored(own->armored, plain.view(), own->fingerprint);
    if (!armored) return draftSavedMsg{gen, edit, /*noKey=*/true, armored.error()};
    auto store = openStore();
    if (!store.ok()) return draftSavedMsg{gen, edit, false, store.error()};
    std::lock_guard lock(slotsMu);
    if (const auto it = removedAt().find(slot); it != removedAt().end() && it->second > ticket) {
      return draftSavedMsg{gen, edit};
    }
    if (Status st = store->Save(slot, *armored); !st.ok()) {
      return draftSavedMsg{gen, edit, false, st.error()};
    }
    if (!moveFrom.empty() && moveFrom != slot) {
      removedAt()[moveFrom] = ticket;
      (void)store->Remove(moveFrom);
    }
    return draftSavedMsg{gen, edit};
  };
}

tui::Cmd loadDraftCmd(std::shared_ptr<Session> session, std::string slot, uint64_t gen) {
  return [session = std::move(session), slot = std::move(slot), gen]() -> tui::Msg {
    draftLoadedMsg out{gen, slot};
    auto store = openStore();
    if (!store.ok()) {
      out.err = Wrap("drafts", store.error());
      return out;
    }
    auto found = store->Load(slot);
    if (!found.ok()) {
      out.err = Wrap("read draft", found.error());
      return out;
    }
    if (!found->has_value()) return out;
    const config::StoredDraft& stored = **found;
    const std::string when = clockOf(stored.modified);
    // The file stays where it is whatever went wrong: it may hold the only
    // copy of what was written, under a key that is not the one in use now.
    const auto kept = [&](const Error& why) {
      return Error("draft from " + when + " kept in " + stored.path +
                   " but not opened: " + why.Message());
    };
    auto plain = session->Keys().Decrypt(stored.armored);
    if (!plain) {
      out.err = kept(plain.error());
      return out;
    }
    auto draft = config::DecodeDraft(*plain);
    wipe(*plain);
    if (!draft.ok()) {
      out.err = kept(draft.error());
      return out;
    }
    if (draft->slot != slot) {
      out.err = kept(Error("it was written to someone else"));
      return out;
    }
    out.savedAt = clockOf(draft->saved);
    out.body = std::make_shared<const SecureBytes>(std::move(draft->body));
    return out;
  };
}

tui::Cmd removeDraftCmd(std::string slot, std::string origin) {
  const uint64_t ticket = nextTicket.fetch_add(1);
  return [slot = std::move(slot), origin = std::move(origin), ticket]() -> tui::Msg {
    auto store = openStore();
    if (!store.ok()) return errMsg{Wrap("remove draft", store.error()), origin};
    std::lock_guard lock(slotsMu);
    uint64_t& at = removedAt()[slot];
    at = std::max(at, ticket);
    if (Status st = store->Remove(slot); !st.ok()) {
      return errMsg{Wrap("remove draft", st.error()), origin};
    }
    return {};
  };
}

}  // namespace zelvo::ui
