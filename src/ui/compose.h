// The compose screen: writes a new message to a fingerprint, or a reply to a
// sender, encrypts it on this machine to the recipient's public key and sends
// only the armored ciphertext.
//
//   composeModel m = newComposeModel(session, "");   // new message; a hash: reply
//   m.SetSize(w, h);  tui::Cmd c = m.Init();  ...  m.Update(msg);  m.View();
//
// A new message looks the key up by the fingerprint typed (or pasted) into the
// first field; a reply loads the sender's reply key by itself. Every request
// carries the screen's generation, so the answers of a compose screen left
// behind never act on a new one.
//
// One of the two fields always has the keyboard, so every printable key is
// typed: "ctrl+c" quits (the root model does that), "esc" leaves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "config/contacts.h"
#include "crypto/served_key.h"
#include "tui/msg.h"
#include "tui/widgets/text_area.h"
#include "tui/widgets/text_input.h"
#include "ui/contact_book.h"
#include "ui/key_map.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the compose screen's keys do: one table while writing, one while the
// panel asks about a changed key. Every other key goes to the field that has
// the keyboard.
enum class ComposeKey { kFocus, kSend, kLookup, kEditor, kLeave, kQuit, kAccept };
const KeyMap<ComposeKey>& ComposeKeys();
const KeyMap<ComposeKey>& ComposeKeyChangedKeys();

// How long after the body's last change its draft is saved.
inline constexpr std::chrono::milliseconds kDraftDelay{2000};

// The body's limit in characters; the encryption's plaintext limit is the
// same number of bytes, which a body of multi-byte characters can pass.
inline constexpr int kComposeBodyLimit = 131072;

struct composeModel {
  std::shared_ptr<Session> session;
  tui::TextInput fpInput;  // the recipient's fingerprint
  tui::TextArea body;      // the plaintext, written as Markdown
  int focus = 0;           // 0: fpInput has the keyboard, 1: body
  int width = 0;
  int height = 0;
  std::string err;     // the error banner; empty when none
  std::string status;  // the status line
  bool replyMode = false;
  std::string senderHash;    // the sender answered; empty for a new message
  std::string fingerprint;   // of the loaded recipient key
  std::string pubKeyArmor;   // the loaded recipient key
  bool readyToSend = false;  // a key has been loaded; never goes back to false
  ContactsPtr contacts;      // names and pins as last known (set by the root model)
  config::PinOutcome pin = config::PinOutcome::kSame;  // what the pins made of the key

  // A reply key other than the one pinned for the sender: sending waits for
  // the user to accept it (never by a printable key) or leave.
  bool keyChanged = false;
  std::string pinnedFingerprint;    // the key still pinned
  crypto::RecipientKey offeredKey;  // the key the service serves now
  int panelFocus = 0;               // key-changed panel: 0 no button, 1 accept, 2 keep the old key

  Origin origin;                    // carried by this screen's requests
  bool sending = false;             // a send is on its way: a second one is not started
  bool confirmLeave = false;        // "esc" was pressed once over an unsent draft
  bool editing = false;             // the body is open in the user's editor
  std::string statusBeforeWarning;  // the status the leave warning replaced
  // What a send that the service took says on the screen it leads to
  // ("sent · 1.2 KiB to Ada · ABCD1234"); the root model takes it there.
  std::string outcome;

  // ---- The draft ----
  // A non-empty body is saved, encrypted to the user's own key, at most
  // kDraftDelay after its last change, in the slot of its recipient; opening
  // compose for that recipient again restores it.
  uint64_t draftEdit = 0;     // changes made to the body so far
  size_t draftSavedHash = 0;  // of the body as last saved or restored
  bool draftOnDisk = false;   // `draftSlot` holds this screen's draft
  std::string draftSlot;      // where the draft on disk is; empty: none yet
  // The slot holds a draft that could not be opened: it is kept, and this
  // screen's body stays in memory rather than replace it.
  bool draftBlocked = false;
  std::string draftProblem;  // why, and where the draft is kept; shown until the user acts
  // The save under way: the edit it saves, the body's hash and its slot.
  struct DraftSaving {
    uint64_t edit = 0;
    size_t hash = 0;
    std::string slot;
  } draftSaving;
  // Added to the key's status line once a draft was restored.
  std::string draftNote;

  // Stores the size and sizes both fields.
  void SetSize(int w, int h);
  // Reply: loads the reply key. New message: the cursor starts blinking.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // The body handed to the user's editor ("ctrl+o").
  tui::Cmd openEditor();
  // The three requests; each captures what it needs when it is made.
  tui::Cmd loadReplyKey() const;
  tui::Cmd lookupFingerprint() const;
  tui::Cmd send() const;
  // Back to the thread answered (reply) or to the inbox (new message).
  tui::Cmd leave() const;
  // Pins the offered key in place of the old one.
  tui::Cmd acceptKey() const;
  // The draft slot of the recipient as known now: the sender for a reply,
  // the key for a new message once it is loaded, else the one unaddressed slot.
  std::string currentDraftSlot() const;
  // The line that says a message of `bytes` went to the key `fp`, with the
  // user's name for the recipient when there is one.
  std::string sentNotice(size_t bytes, const std::string& fp) const;
  // The save of the body as it is now, when it differs from the draft on
  // disk (the program is about to end before the timer fires); an empty
  // command when there is nothing to save.
  tui::Cmd saveNow();

 private:
  // The screen's own keys; false for a key that goes to a field.
  bool handleKey(const tui::KeyMsg& key, tui::Cmd& cmd);
  // The message to the field that has the keyboard.
  tui::Cmd passOn(const tui::Msg& msg);
  // Gives the keyboard to the fingerprint (0) or the body (1).
  tui::Cmd setFocus(int to);
  // "esc" or cancel: leaves, or over a draft first asks.
  tui::Cmd requestLeave();
  // The body changed (or may have): the save's timer, armed anew.
  tui::Cmd bodyEdited();
  // The draft's timer fired, or a save or read finished.
  tui::Cmd updateDraft(const tui::Msg& msg);
  // The draft on disk removed (a send taken, a discard), with `then`.
  tui::Cmd dropDraft(tui::Cmd then);
  // Input while the key-changed panel is shown.
  tui::Cmd updateKeyChanged(const tui::Msg& msg);
  // "tab" in the fingerprint field: a contact's name completed to its key.
  bool completeName();
  // The lines under the fingerprint field: the key in full and whose it is.
  std::string keyLine() const;
  std::string keyChangedPanel() const;
};

// A fresh compose screen; reply mode when `senderHash` is not empty. A new
// message may start with a fingerprint filled in (`fingerprint`), which Init
// then looks up at once.
composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash,
                             const std::string& fingerprint = "");

// Bytes by which a body is over the encryption's plaintext limit; 0 when it fits.
size_t composeBytesOver(size_t bodyBytes);

}  // namespace zelvo::ui
