// Drafts on disk: one file per recipient, holding only what the caller
// encrypted to the user's own key.
//
//   DraftStore store(*DraftsDir());
//   store.Save(DraftSlotReply(hash), armored);     // atomic, 0600
//   auto found = store.Load(DraftSlotReply(hash)); // std::nullopt: no draft
//   store.Remove(DraftSlotReply(hash));
//
// The store never sees a draft's text: it keeps bytes that are already an
// OpenPGP message. What goes inside that message (the slot, when it was saved,
// the body) is EncodeDraft's job, and DecodeDraft checks it on the way back,
// so a file put in another recipient's place is never offered as theirs.
//
// A file's name is a keyed hash of its slot (HMAC-SHA-256 under a random key
// kept in the directory, mode 0600): it names no recipient, and a list of
// the directory tells nobody without that key whom the user writes to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "util/secure_bytes.h"
#include "util/time.h"

namespace zelvo::config {

// ---- Slots: whom a draft is for ----

// A reply to the sender with this hash.
std::string DraftSlotReply(std::string_view senderHash);
// A new message to the key with this fingerprint (40 upper-case hex).
std::string DraftSlotTo(std::string_view fingerprint);
// The one new message whose recipient is not known yet.
std::string DraftSlotNew();

// ---- What is encrypted ----

struct Draft {
  std::string slot;
  Time saved;
  SecureBytes body;
};

// The plaintext that is encrypted into a draft file: a header naming the slot
// and the time, then the body. Wiped when dropped.
SecureBytes EncodeDraft(std::string_view slot, const Time& saved, std::string_view body);
// Reads EncodeDraft's output back; an error for anything else.
Result<Draft> DecodeDraft(std::string_view plaintext);

// ---- Files ----

// $XDG_STATE_HOME/zelvo-host-tui/drafts (an absolute XDG_STATE_HOME only),
// else ~/.local/state/zelvo-host-tui/drafts. Not created.
Result<std::string> DraftsDir();

// A draft file as found.
struct StoredDraft {
  std::string armored;  // the encrypted draft
  Time modified;        // when the file was last written
  std::string path;
};

class DraftStore {
 public:
  explicit DraftStore(std::string dir) : dir_(std::move(dir)) {}

  // Writes the encrypted draft of `slot` atomically with mode 0600, creating
  // the directory (0700) and the naming key on first use.
  Status Save(std::string_view slot, std::string_view armored) const;
  // The draft of `slot`; std::nullopt when there is none (or no naming key
  // yet, which means no draft was ever saved here).
  Result<std::optional<StoredDraft>> Load(std::string_view slot) const;
  // Removes the draft of `slot`; no draft is not an error.
  Status Remove(std::string_view slot) const;
  // The file `slot` is kept in; an error when the naming key cannot be read
  // (or, with `create`, made).
  Result<std::string> PathOf(std::string_view slot, bool create = false) const;

  const std::string& dir() const { return dir_; }

 private:
  // The naming key; std::nullopt when there is none and `create` is false.
  Result<std::optional<SecureBytes>> namingKey(bool create) const;
  // The directory, made (or brought back to) mode 0700.
  Status ensureDir() const;

  std::string dir_;
};

// The name of the file holding the naming key, inside the drafts directory.
inline constexpr std::string_view kDraftKeyFile = "names.key";

}  // namespace zelvo::config
