// The contacts file contacts.json: the key pinned for each correspondent, the
// names the user gave them, and which keys were checked out of band.
//
// It lives beside the settings and is written like the token file: mode 0600,
// atomically, through a symbolic link to the file at its end. It is never
// sent anywhere. A member this version does not know (of the file or of an
// entry) is kept as it stands when the file is written again.
//
//   {
//     "version": 1,
//     "contacts": [
//       {"sender_hash": "…", "fingerprint": "…", "name": "Ada",
//        "first_seen": "2026-12-14T09:30:00Z", "pinned_at": "…", "verified": false}
//     ]
//   }
//
// A pin is trust on first use: the first key seen for a sender is kept, and a
// later, different key is recorded beside it as `changed_fingerprint` until
// the user accepts it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/time.h"

namespace zelvo::config {

inline constexpr int kContactsVersion = 1;

struct Contact {
  std::string SenderHash;          // "sender_hash": empty for a key found by fingerprint
  std::string Fingerprint;         // "fingerprint": the pinned key; empty when only named
  std::string Name;                // "name": the user's own name for them; may be empty
  Time FirstSeen;                  // "first_seen"
  Time PinnedAt;                   // "pinned_at": when the pinned key was taken or accepted
  bool Verified = false;           // "verified": the pinned key was compared out of band
  std::string ChangedFingerprint;  // "changed_fingerprint": a different key served since
  // Members this version does not know, in file order, as the compact JSON
  // text of an object; empty when there are none.
  std::string Unknown;

  bool KeyChanged() const { return !ChangedFingerprint.empty(); }
};

// What became of a served key held against the pins.
enum class PinOutcome {
  kFirst,    // no key was pinned for the contact: this one is now
  kSame,     // the pinned key
  kChanged,  // another key than the pinned one: recorded, not pinned
};

struct Contacts {
  int Version = kContactsVersion;
  std::vector<Contact> Entries;
  std::string Unknown;                      // the file's unknown members, as for Contact
  std::vector<std::string> UnknownEntries;  // entries that are not objects, as JSON text

  // The entry of a sender, or of a key found by fingerprint (no sender).
  const Contact* BySender(std::string_view senderHash) const;
  const Contact* ByFingerprint(std::string_view fingerprint) const;
  Contact* BySender(std::string_view senderHash);

  // A sender's reply key (a checked fingerprint) against the pin: pinned when
  // first seen, recorded as changed when it differs (the old pin stays), and
  // a recorded change forgotten when the pinned key comes back.
  PinOutcome ObserveReplyKey(std::string_view senderHash, std::string_view fingerprint,
                             const Time& now);
  // A key found by a typed fingerprint: recorded when new. kFirst or kSame.
  PinOutcome ObserveLookupKey(std::string_view fingerprint, const Time& now);
  // The user accepted a changed key: it becomes the pin, unverified.
  void AcceptKey(std::string_view senderHash, std::string_view fingerprint, const Time& now);
  // Names a sender; an empty name removes it (and an entry left with nothing).
  void SetName(std::string_view senderHash, std::string_view name, const Time& now);
  // Marks the pinned key of a sender verified.
  void MarkVerified(std::string_view senderHash);
};

// The exact bytes of the file.
std::string EncodeContacts(const Contacts& contacts);
// Decodes the file; the error names what is wrong (never the file's text).
Result<Contacts> DecodeContacts(std::string_view bytes);

// Dir() joined with "contacts.json".
Result<std::string> ContactsPath();
// The file's contacts; none (empty) when it does not exist.
Result<Contacts> LoadContacts();
// Writes the file, leaving it with mode 0600.
Status SaveContacts(const Contacts& contacts);

}  // namespace zelvo::config
