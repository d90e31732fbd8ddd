// The contacts shared by the whole interface: key pins, local names and
// verified marks, held in memory as immutable snapshots and written to
// contacts.json by the commands that change them.
//
// The interface thread only ever copies the current snapshot's pointer (a
// lock held for that copy alone, never across a file write), so a frame never
// waits for the disk. Changes are made by commands: each takes the writers'
// lock, applies its change to a copy, writes the file, and only then makes
// the copy current. A file that cannot be read is never written over: until
// it is mended, nothing is pinned or named and every change is refused with
// the file's error.
//
//   auto snap = session->Contacts().Current();       // any thread, cheap
//   auto r = session->Contacts().Change([&](config::Contacts& c) { ... });  // commands only
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/contacts.h"
#include "util/result.h"

namespace zelvo::ui {

// One state of the contacts, never changed once made.
class ContactsSnapshot {
 public:
  ContactsSnapshot() = default;
  ContactsSnapshot(config::Contacts contacts, std::optional<Error> broken, bool loaded);

  const config::Contacts& contacts() const { return contacts_; }
  // The file could not be read: the error, ready to show.
  const std::optional<Error>& broken() const { return broken_; }
  // The file has been read (or found missing, or broken).
  bool loaded() const { return loaded_; }

  // The entry of a sender hash; null when none. Constant time.
  const config::Contact* Sender(std::string_view senderHash) const;
  // The user's name for a sender; empty when none.
  std::string Name(std::string_view senderHash) const;

 private:
  config::Contacts contacts_;
  std::optional<Error> broken_;
  bool loaded_ = false;
  std::unordered_map<std::string, size_t> bySender_;
};

using ContactsPtr = std::shared_ptr<const ContactsSnapshot>;

class ContactBook {
 public:
  // Where the file is read from and written to; the defaults are contacts.json's.
  struct Store {
    std::function<Result<config::Contacts>()> load = config::LoadContacts;
    std::function<Status(const config::Contacts&)> save = config::SaveContacts;
  };

  ContactBook();
  explicit ContactBook(Store store);

  // The current snapshot. Never waits for a file.
  ContactsPtr Current() const;
  // Reads the file once (later calls return the current snapshot). Reads a
  // file: call it from a command.
  ContactsPtr Load();
  // Applies `change` to a copy of the contacts and writes the file; the copy
  // becomes current only when the write succeeded. Refused with the file's
  // error while it is broken. Writes a file: call it from a command.
  Result<ContactsPtr> Change(const std::function<void(config::Contacts&)>& change);

 private:
  ContactsPtr loadLocked();

  Store store_;
  mutable std::mutex current_mu_;  // guards current_, held only to copy or swap it
  std::mutex write_mu_;            // orders loads and changes
  ContactsPtr current_;
};

// The most a local name may be, in terminal cells.
inline constexpr int kMaxContactNameCells = 40;

// A name as typed or pasted, as it is kept: control and bidirectional
// formatting characters removed, surrounding spaces trimmed, cut to
// kMaxContactNameCells cells.
std::string CleanContactName(std::string_view typed);

}  // namespace zelvo::ui
