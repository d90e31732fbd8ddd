// Drafts of the compose screen, encrypted to the user's own key before they
// reach the disk, and read back in the background.
//
//   return saveDraftCmd(session, config::DraftSlotReply(hash), body.Value(), gen);
//   ...  draftSavedMsg / draftLoadedMsg come back to the screen that asked.
//
// The encryption, the file write, the read and the decryption all run in
// these commands, never in an Update. Writes and removals of one slot are
// ordered by when they were asked for: a save asked for before a removal
// (a draft saved while its message was being sent) never brings the file back
// once the removal ran.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tui/msg.h"
#include "ui/session.h"
#include "util/error.h"
#include "util/secure_bytes.h"

namespace zelvo::ui {

// A save finished: `edit` is the edit it saved. `noKey`: there is no own key
// to encrypt to, and `err` says why; otherwise `err` is a failure to write.
struct draftSavedMsg {
  uint64_t gen = 0;
  uint64_t edit = 0;
  bool noKey = false;
  std::optional<Error> err = {};
};

// A read finished. No draft: `body` is null and `err` empty. A draft that
// cannot be read back (another key, not a draft, another recipient's) is left
// where it is: `err` says so and names its file.
struct draftLoadedMsg {
  uint64_t gen = 0;
  std::string slot;
  std::shared_ptr<const SecureBytes> body = {};
  std::string savedAt = {};  // "14:02", local time
  std::optional<Error> err = {};
};

// The debounce of the draft's save: `edit` is the edit it was armed for.
struct draftTickMsg {
  uint64_t gen = 0;
  uint64_t edit = 0;
};

// Encrypts `body` to the user's own key and writes it as the draft of
// `slot`; then removes the draft of `moveFrom` when it is another slot (a
// new message whose recipient became known). → draftSavedMsg.
tui::Cmd saveDraftCmd(std::shared_ptr<Session> session, std::string slot, std::string body,
                      uint64_t gen, uint64_t edit, std::string moveFrom = "");
// Reads and decrypts the draft of `slot`. → draftLoadedMsg.
tui::Cmd loadDraftCmd(std::shared_ptr<Session> session, std::string slot, uint64_t gen);
// Removes the draft of `slot`; a failure comes back as errMsg with `origin`.
tui::Cmd removeDraftCmd(std::string slot, std::string origin);

}  // namespace zelvo::ui
