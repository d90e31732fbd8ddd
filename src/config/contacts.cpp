/*
 * Keeps a list of correspondents with the keys pinned for them, and converts it to and from JSON
 * without losing members it doesn't know. DecodeContacts checks the known members strictly and
 * stores the rest as JSON text in the Unknown fields, from which EncodeContacts puts them back.
 * The pinning methods change the list in memory, so a change lasts once SaveContacts has written
 * it. They find entries by sender hash or fingerprint and work through pointers into Entries,
 * which a later insertion or removal can invalidate.
 */
#include "config/contacts.h"

#include <algorithm>
#include <utility>

#include "config/config.h"
#include "platform/file_write.h"
#include "util/json.h"

namespace zelvo::config {

namespace {

constexpr std::string_view kContactsFile = "contacts.json";
constexpr mode_t kFileMode = 0600;

// Lower case and spaces fail, so stored fingerprints can be compared as plain strings. The pinning
// methods don't repeat this check: a fingerprint in another form would be saved, and the next load
// would refuse the file.
bool isFingerprint(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

Error fieldError(size_t i, std::string_view key, std::string_view what) {
  return Error("contacts[" + std::to_string(i) + "]." + std::string(key) + " " + std::string(what));
}

Status readText(const Json& v, size_t i, std::string_view key, std::string& out) {
  if (!v.is_string()) return fieldError(i, key, "must be a string");
  out = v.get<std::string>();
  return Ok();
}

Status readTime(const Json& v, size_t i, std::string_view key, Time& out) {
  if (!v.is_string()) return fieldError(i, key, "must be an RFC 3339 time stamp string");
  auto t = Time::Parse(v.get_ref<const std::string&>());
  if (!t.ok()) return fieldError(i, key, "is not an RFC 3339 time stamp");
  out = *t;
  return Ok();
}

Status readFingerprint(const Json& v, size_t i, std::string_view key, std::string& out) {
  if (Status s = readText(v, i, key, out); !s) return s;
  if (!out.empty() && !isFingerprint(out)) return fieldError(i, key, "is not a fingerprint");
  return Ok();
}

// Members kept as compact JSON text, put back beside the known ones.
std::string unknownText(const Json& members) {
  // No members gives "" and not "{}", because empty() below takes a non-empty text as something
  // worth keeping.
  return members.empty() ? std::string() : EncodeJSON(members);
}

void putBack(Json& into, const std::string& text) {
  if (text.empty()) return;
  auto members = ParseJSON(text);
  if (!members || !members->is_object()) return;
  for (auto it = members->begin(); it != members->end(); ++it) {
    if (!into.contains(it.key())) into[it.key()] = it.value();
  }
}

// Keys match exactly here, so "Name" is an unknown member and is kept as such. Null isn't passed
// over as in the settings: a known member holding null is an error. No member is required.
Result<Contact> decodeEntry(const Json& obj, size_t i) {
  Contact c;
  Json unknown = Json::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    const Json& v = it.value();
    Status s = Ok();
    if (key == "sender_hash") {
      s = readText(v, i, key, c.SenderHash);
    } else if (key == "fingerprint") {
      s = readFingerprint(v, i, key, c.Fingerprint);
    } else if (key == "name") {
      s = readText(v, i, key, c.Name);
    } else if (key == "first_seen") {
      s = readTime(v, i, key, c.FirstSeen);
    } else if (key == "pinned_at") {
      s = readTime(v, i, key, c.PinnedAt);
    } else if (key == "verified") {
      if (!v.is_boolean()) return fieldError(i, key, "must be true or false");
      c.Verified = v.get<bool>();
    } else if (key == "changed_fingerprint") {
      s = readFingerprint(v, i, key, c.ChangedFingerprint);
    } else {
      unknown[key] = v;
    }
    if (!s) return s.error();
  }
  c.Unknown = unknownText(unknown);
  return c;
}

Json encodeEntry(const Contact& c) {
  Json j = Json::object();
  if (!c.SenderHash.empty()) j["sender_hash"] = c.SenderHash;
  if (!c.Fingerprint.empty()) j["fingerprint"] = c.Fingerprint;
  if (!c.Name.empty()) j["name"] = c.Name;
  j["first_seen"] = c.FirstSeen.Format();
  if (!c.PinnedAt.IsZero()) j["pinned_at"] = c.PinnedAt.Format();
  j["verified"] = c.Verified;
  if (!c.ChangedFingerprint.empty()) j["changed_fingerprint"] = c.ChangedFingerprint;
  putBack(j, c.Unknown);
  return j;
}

// An entry that holds neither a key nor a name says nothing: it goes, but
// only when this version knows everything in it.
bool empty(const Contact& c) {
  return c.Fingerprint.empty() && c.Name.empty() && c.ChangedFingerprint.empty() &&
         c.Unknown.empty();
}

}  // namespace

const Contact* Contacts::BySender(std::string_view senderHash) const {
  // Contacts found by fingerprint have an empty SenderHash; without this line an empty argument
  // would match the first of them.
  if (senderHash.empty()) return nullptr;
  for (const Contact& c : Entries) {
    if (c.SenderHash == senderHash) return &c;
  }
  return nullptr;
}

Contact* Contacts::BySender(std::string_view senderHash) {
  // as_const selects the const overload; without it this method would call itself without end.
  // Casting const away is sound because *this isn't const.
  return const_cast<Contact*>(std::as_const(*this).BySender(senderHash));
}

const Contact* Contacts::ByFingerprint(std::string_view fingerprint) const {
  if (fingerprint.empty()) return nullptr;
  for (const Contact& c : Entries) {
    if (c.Fingerprint == fingerprint) return &c;
  }
  return nullptr;
}

// Expects a non-empty sender hash: BySender finds nothing for an empty one, so each such call
// would append another entry.
PinOutcome Contacts::ObserveReplyKey(std::string_view senderHash, std::string_view fingerprint,
                                     const Time& now) {
  Contact* c = BySender(senderHash);
  if (c == nullptr) {
    Contact fresh;
    fresh.SenderHash = senderHash;
    fresh.FirstSeen = now;
    Entries.push_back(std::move(fresh));
    c = &Entries.back();
  }
  if (c->Fingerprint.empty()) {
    // A sender named before any key of theirs was seen: the first key is pinned.
    c->Fingerprint = fingerprint;
    c->PinnedAt = now;
    c->ChangedFingerprint.clear();
    return PinOutcome::kFirst;
  }
  if (c->Fingerprint == fingerprint) {
    // With one key pinned, a different one gives kChanged and is recorded; if the next reply
    // brings the pinned key again, the record is cleared and KeyChanged() is false.
    c->ChangedFingerprint.clear();
    return PinOutcome::kSame;
  }
  // Verified stays as it was, because it speaks of the pin, which hasn't moved. A third key
  // replaces the one recorded here.
  c->ChangedFingerprint = fingerprint;
  return PinOutcome::kChanged;
}

PinOutcome Contacts::ObserveLookupKey(std::string_view fingerprint, const Time& now) {
  // A sender's pinned key counts as known too. The reverse doesn't hold: ObserveReplyKey searches
  // by sender, so a key first found here is held in a second entry once a sender replies with it.
  if (ByFingerprint(fingerprint) != nullptr) return PinOutcome::kSame;
  Contact fresh;
  fresh.Fingerprint = fingerprint;
  fresh.FirstSeen = now;
  fresh.PinnedAt = now;
  Entries.push_back(std::move(fresh));
  return PinOutcome::kFirst;
}

void Contacts::AcceptKey(std::string_view senderHash, std::string_view fingerprint,
                         const Time& now) {
  Contact* c = BySender(senderHash);
  if (c == nullptr) {
    ObserveReplyKey(senderHash, fingerprint, now);
    return;
  }
  // Compared before the next line overwrites the old pin. Accepting the key already pinned keeps
  // Verified; another key hasn't been checked out of band yet.
  if (c->Fingerprint != fingerprint) c->Verified = false;
  c->Fingerprint = fingerprint;
  c->PinnedAt = now;
  c->ChangedFingerprint.clear();
}

void Contacts::SetName(std::string_view senderHash, std::string_view name, const Time& now) {
  Contact* c = BySender(senderHash);
  if (c == nullptr) {
    if (name.empty()) return;
    Contact fresh;
    fresh.SenderHash = senderHash;
    fresh.FirstSeen = now;
    Entries.push_back(std::move(fresh));
    c = &Entries.back();
  }
  c->Name = name;
  if (empty(*c)) {
    // The pointer's distance from the first element is the index to erase: the third entry gives
    // 2. `c` is dangling afterwards, so nothing may use it.
    Entries.erase(Entries.begin() + (c - Entries.data()));
  }
}

void Contacts::MarkVerified(std::string_view senderHash) {
  if (Contact* c = BySender(senderHash); c != nullptr && !c->Fingerprint.empty()) {
    c->Verified = true;
  }
}

std::string EncodeContacts(const Contacts& contacts) {
  Json j = Json::object();
  j["version"] = contacts.Version;
  Json list = Json::array();
  for (const Contact& c : contacts.Entries) list.push_back(encodeEntry(c));
  // These go after the objects, so their place can change: an object, a string and an object come
  // back as two objects and then the string.
  for (const std::string& e : contacts.UnknownEntries) {
    if (auto v = ParseJSON(e)) list.push_back(*std::move(v));
  }
  j["contacts"] = std::move(list);
  putBack(j, contacts.Unknown);
  return EncodeJSON(j, 2);
}

Result<Contacts> DecodeContacts(std::string_view bytes) {
  auto parsed = ParseJSON(bytes);
  if (!parsed) return Error(parsed.error().Message());
  const Json& doc = *parsed;
  if (!doc.is_object()) return Error("expected a JSON object");
  Contacts out;
  Json unknown = Json::object();
  bool sawVersion = false;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const Json& v = it.value();
    if (it.key() == "version") {
      // The type test comes first since the comparisons need a number, and the upper bound makes
      // sure the value fits the int below.
      if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 1'000'000) {
        return Error("\"version\" must be a whole number from 1");
      }
      out.Version = v.get<int>();
      sawVersion = true;
    } else if (it.key() == "contacts") {
      if (!v.is_array()) return Error("\"contacts\" must be a list");
      for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_object()) {
          out.UnknownEntries.push_back(EncodeJSON(v[i]));
          continue;
        }
        auto c = decodeEntry(v[i], i);
        // One bad entry refuses the whole file; a shortened list would lose that contact at the
        // next save.
        if (!c) return c.error();
        out.Entries.push_back(*std::move(c));
      }
    } else {
      unknown[it.key()] = v;
    }
  }
  // The flag is needed because Version starts at 1, which would hide a missing member.
  if (!sawVersion) return Error("\"version\" is missing");
  out.Unknown = unknownText(unknown);
  return out;
}

Result<std::string> ContactsPath() {
  auto dir = Dir();
  if (!dir.ok()) return dir.error();
  return *dir + "/" + std::string(kContactsFile);
}

Result<Contacts> LoadContacts() {
  auto path = ContactsPath();
  if (!path.ok()) return path.error();
  if (auto target = platform::ResolveLinks(*path); target.ok()) {
    platform::RemoveStaleTempFiles(*target);
  }
  auto bytes = platform::ReadFile(*path);
  if (!bytes.ok()) {
    if (platform::IsNotExist(bytes.error())) return Contacts{};
    return bytes.error();
  }
  return DecodeContacts(*bytes);
}

Status SaveContacts(const Contacts& contacts) {
  auto path = ContactsPath();
  if (!path.ok()) return path.error();
  return platform::WriteFileAtomic(*path, EncodeContacts(contacts), kFileMode,
                                   platform::ModePolicy::kForce);
}

}  // namespace zelvo::config
