/*
 * Builds each snapshot with an index from sender hash to entry, and swaps snapshots under two
 * mutexes. Load and Change hold write_mu_ for their whole run, file access included, and take
 * current_mu_ inside it just to copy or replace the pointer. Change loads first, so a change made
 * before any Load still starts from what the file holds.
 */
#include "ui/contact_book.h"

#include <utility>

#include "tui/width.h"
#include "util/text.h"

namespace zelvo::ui {

ContactsSnapshot::ContactsSnapshot(config::Contacts contacts, std::optional<Error> broken,
                                   bool loaded)
    : contacts_(std::move(contacts)), broken_(std::move(broken)), loaded_(loaded) {
  bySender_.reserve(contacts_.Entries.size());
  for (size_t i = 0; i < contacts_.Entries.size(); ++i) {
    const std::string& hash = contacts_.Entries[i].SenderHash;
    // emplace keeps the first entry when two share a hash. An entry without a hash stays in
    // Entries but cannot be found through Sender.
    if (!hash.empty()) bySender_.emplace(hash, i);
  }
}

const config::Contact* ContactsSnapshot::Sender(std::string_view senderHash) const {
  if (senderHash.empty()) return nullptr;
  const auto it = bySender_.find(std::string(senderHash));
  // The pointer leads into this snapshot, so the caller must hold its ContactsPtr for as long as
  // it uses the entry.
  return it == bySender_.end() ? nullptr : &contacts_.Entries[it->second];
}

std::string ContactsSnapshot::Name(std::string_view senderHash) const {
  const config::Contact* c = Sender(senderHash);
  return c == nullptr ? std::string() : c->Name;
}

ContactBook::ContactBook() : ContactBook(Store{}) {}

ContactBook::ContactBook(Store store)
    : store_(std::move(store)), current_(std::make_shared<const ContactsSnapshot>()) {}

ContactsPtr ContactBook::Current() const {
  std::lock_guard lock(current_mu_);
  return current_;
}

ContactsPtr ContactBook::Load() {
  std::lock_guard writing(write_mu_);
  return loadLocked();
}

// The caller must hold write_mu_. A failed read also gives a loaded snapshot, with no entries and
// the error in broken(), so the file is not read again.
ContactsPtr ContactBook::loadLocked() {
  ContactsPtr now = Current();
  if (now->loaded()) return now;
  auto read = store_.load();
  ContactsPtr next =
      read ? std::make_shared<const ContactsSnapshot>(*std::move(read), std::nullopt, true)
           : std::make_shared<const ContactsSnapshot>(config::Contacts{},
                                                      Wrap("contacts.json", read.error()), true);
  std::lock_guard lock(current_mu_);
  current_ = next;
  return next;
}

Result<ContactsPtr> ContactBook::Change(const std::function<void(config::Contacts&)>& change) {
  std::lock_guard writing(write_mu_);
  ContactsPtr now = loadLocked();
  if (now->broken()) return *now->broken();
  config::Contacts next = now->contacts();
  change(next);
  // A failed save returns before the swap, which leaves the old snapshot current.
  if (Status saved = store_.save(next); !saved) return Wrap("save contacts", saved.error());
  auto snap = std::make_shared<const ContactsSnapshot>(std::move(next), std::nullopt, true);
  std::lock_guard lock(current_mu_);
  current_ = snap;
  return ContactsPtr(snap);
}

std::string CleanContactName(std::string_view typed) {
  const std::string clean = StripControlOneLine(typed);
  std::string trimmed(TrimUnicodeSpace(clean));
  if (tui::Width(trimmed) <= kMaxContactNameCells) return trimmed;
  // The cut can fall just after a space, so the end is trimmed again.
  return std::string(TrimUnicodeSpace(tui::Truncate(trimmed, kMaxContactNameCells)));
}

}  // namespace zelvo::ui
