/*
 * Drives the screen on which a message is written, encrypted to a checked recipient key and sent.
 * newComposeModel only sets up state; Init returns the commands that load the key and the draft,
 * and their answers come back through Update, which drops those not stamped with this screen's
 * origin. Commands work on copies taken when they are made, so the model changes in Update and not
 * behind its back. A loaded key sets readyToSend and also moves the draft to that recipient's
 * slot, while a changed reply key puts a panel in place of the body until it is accepted or the
 * user leaves. Edits are numbered, so that only the last one in a burst saves the draft.
 */
#include "ui/compose.h"

#include <string.h>  // explicit_bzero

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/drafts.h"
#include "crypto/fingerprint.h"
#include "crypto/limits.h"
#include "crypto/served_key.h"
#include "tui/layout.h"
#include "tui/widgets/text_edit.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/actions.h"
#include "ui/drafts.h"
#include "ui/editor.h"
#include "ui/msgs.h"
#include "ui/origin.h"
#include "ui/progress.h"
#include "ui/recipient_keys.h"
#include "ui/screen_fit.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "ui/unicode_space.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr auto kSendTimeout = std::chrono::seconds(30);
// Room for 40 hex digits with separators: ten groups of four with nine spaces between them are 49
// characters.
constexpr int kFingerprintLimit = 64;
// updateDraft compares the status line with this text to take the warning back after a save that
// works.
constexpr std::string_view kMemoryOnly = "draft kept in memory only: no key to protect it";
constexpr std::string_view kLeaveWarning = "unsent draft \u2014 esc again to discard it";
constexpr std::string_view kKeyChangedBlocked =
    "the key of this sender changed: accept the new key (ctrl+t) or leave";
// A key mismatch names two fingerprints that must be compared whole, a draft
// that cannot be opened the file it is kept in: their banner may take this
// many rows. Other errors keep to one.
constexpr int kMismatchBannerLines = 3;

// True for an empty string as well, so callers need no separate test for it.
bool onlySpace(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (!IsSpaceRune(DecodeRune(s, i, &len))) return false;
    i += len;
  }
  return true;
}

// explicit_bzero because the compiler may drop a plain memset on memory that is not read again. It
// covers the current characters of this one string; copies made elsewhere need their own wipe.
void wipeString(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

tui::Cmd openThreadCmd(std::string senderHash) {
  return [hash = std::move(senderHash)]() -> tui::Msg { return openThreadMsg{hash}; };
}

std::string overLimitText(size_t over) {
  return "message body is " + std::to_string(over) + " bytes over the " +
         std::to_string(crypto::kMaxPlaintextBytes / 1024) + " KiB limit";
}

}  // namespace

// A body exactly at the limit gives 0, one of five bytes more gives 5. send() refuses on a nonzero
// result and View() shows the same number, so the two agree.
size_t composeBytesOver(size_t bodyBytes) {
  return bodyBytes > crypto::kMaxPlaintextBytes ? bodyBytes - crypto::kMaxPlaintextBytes : 0;
}

const KeyMap<ComposeKey>& ComposeKeys() {
  static const KeyMap<ComposeKey> keys({
      {ComposeKey::kFocus, {"tab", "shift+tab"}, OnLine("tab", "focus")},
      {ComposeKey::kSend, {"ctrl+s"}, OnLine("^s", "send")},
      {ComposeKey::kLookup, {"ctrl+l"}, OnLine("^l", "lookup")},
      {ComposeKey::kEditor, {"ctrl+o"}, OnLine("^o", "editor")},
      {ComposeKey::kLeave, {"esc"}, OnLine("esc", "back")},
      {ComposeKey::kQuit, {"ctrl+c"}, OnLine("^c", "quit")},
  });
  return keys;
}

// The table used while the key-changed panel is up. ctrl+s stays in it so that updateKeyChanged
// can answer with the reason sending is blocked instead of ignoring the key.
const KeyMap<ComposeKey>& ComposeKeyChangedKeys() {
  static const KeyMap<ComposeKey> keys({
      {ComposeKey::kFocus, {"tab", "shift+tab"}, OnLine("tab", "choose")},
      {ComposeKey::kAccept, {"ctrl+t"}, OnLine("^t", "accept new key")},
      {ComposeKey::kLeave, {"esc"}, OnLine("esc", "keep old key")},
      {ComposeKey::kQuit, {"ctrl+c"}, OnLine("^c", "quit")},
      {ComposeKey::kSend, {"ctrl+s"}, Unlisted()},
  });
  return keys;
}

composeModel newComposeModel(std::shared_ptr<Session> session, std::string senderHash,
                             const std::string& fingerprint) {
  composeModel m;
  m.session = std::move(session);
  // The stamp that requests carry and Update checks: an answer meant for an earlier compose screen
  // does not match and is dropped.
  m.origin = Origin::Next("compose");

  m.fpInput.SetPrompt("\u2192 ");
  m.fpInput.SetPlaceholder("recipient fingerprint (40 hex) or paste later via lookup");
  m.fpInput.SetCharLimit(kFingerprintLimit);
  m.fpInput.SetWidth(48);
  m.fpInput.SetPromptStyle(styles::Accent);
  m.fpInput.SetTextStyle(styles::Strong);
  m.fpInput.SetPlaceholderStyle(styles::Muted);

  m.body.SetPlaceholder("Write markdown\u2026 plaintext never leaves this machine unencrypted.");
  m.body.SetCharLimit(kComposeBodyLimit);
  m.body.SetWidth(60);
  m.body.SetHeight(10);
  m.body.SetShowLineNumbers(false);
  tui::TextAreaStyle focused = m.body.FocusedStyle();
  focused.cursor_line = tui::Style();
  focused.base = styles::Strong;
  m.body.SetFocusedStyle(focused);
  tui::TextAreaStyle blurred = m.body.BlurredStyle();
  blurred.base = styles::Muted;
  m.body.SetBlurredStyle(blurred);

  // Read before senderHash is moved from on the next line. A sender hash makes this a reply, and
  // `fingerprint` is then ignored, because the key is found through the sender.
  m.replyMode = !senderHash.empty();
  m.senderHash = std::move(senderHash);
  if (m.replyMode) {
    m.focus = 1;
    (void)m.body.Focus();
    m.status = "loading reply key\u2026";
  } else {
    m.focus = 0;
    (void)m.fpInput.Focus();
    if (!fingerprint.empty()) {
      m.fpInput.SetValue(fingerprint);
      m.status = "looking up key\u2026";
    }
  }
  return m;
}

// In the roomy layout a height of 40 gives the text 40 - 17 = 23 rows; in the tight one a height
// of 18 gives 18 - 10 = 8. The lower bounds keep the widgets at a usable size when the terminal is
// smaller than the layout needs.
void composeModel::SetSize(int w, int h) {
  width = w;
  height = h;
  fpInput.SetWidth(std::max(24, w - 12));
  body.SetWidth(std::max(30, w - 8));
  // One row less than the room left: the key's line under the fingerprint.
  // On a short terminal the labels and blank rows go and the text keeps the
  // rest: header, two frames, the key's line, buttons, help and status.
  const int rows = Tight(h) ? std::max(1, h - 10) : std::max(6, h - 17);
  body.SetHeight(std::min(rows, tui::kTextAreaMaxHeight));
}

tui::Cmd composeModel::Init() {
  // A draft of a new message to a fingerprint is looked for once its key is loaded.
  if (replyMode)
    return tui::Batch(loadReplyKey(), loadDraftCmd(session, currentDraftSlot(), origin.gen));
  if (!fpInput.Value().empty()) return tui::Batch(tui::Blink(), lookupFingerprint());
  return tui::Batch(tui::Blink(), loadDraftCmd(session, currentDraftSlot(), origin.gen));
}

// The slot changes during the life of a new message: the "new" slot until a key is loaded, the
// recipient's slot afterwards. A reply keeps one slot throughout. draftSlot records where the
// draft was last found or saved, so a difference between the two means the draft has yet to move.
std::string composeModel::currentDraftSlot() const {
  if (replyMode) return config::DraftSlotReply(senderHash);
  if (readyToSend) return config::DraftSlotTo(fingerprint);
  return config::DraftSlotNew();
}

// Captures copies and not `this`: the command must not depend on a model that Update may change,
// or that may be gone, by the time it runs.
tui::Cmd composeModel::loadReplyKey() const {
  return [session = session, hash = senderHash, o = origin]() -> tui::Msg {
    return fetchReplyKey(*session, hash, o.gen, o.tag);
  };
}

tui::Cmd composeModel::lookupFingerprint() const {
  return [session = session, typed = fpInput.Value(), o = origin]() -> tui::Msg {
    return lookUpKey(*session, typed, o.gen, o.tag);
  };
}

tui::Cmd composeModel::acceptKey() const {
  return acceptKeyCmd(session, senderHash, offeredKey.fingerprint, origin.gen, origin.tag);
}

// Works on the body and key as they were when send was asked for, so later typing does not alter
// the message. Each path ends in sendDoneMsg or in an errMsg with this screen's tag; Update clears
// `sending` on both, and without such an answer no further send could start.
tui::Cmd composeModel::send() const {
  return [session = session, text = body.Value(), fp = fingerprint, armor = pubKeyArmor,
          o = origin]() -> tui::Msg {
    if (onlySpace(text)) return errMsg{Error("message body is empty"), o.tag};
    // Reached by a click on the send button before a key is loaded: that path, unlike ctrl+s, does
    // not look at readyToSend first.
    if (armor.empty() || fp.empty()) {
      return errMsg{Error("recipient public key not loaded"), o.tag};
    }
    // The area counts characters, the encryption bytes: say by how much a
    // body of multi-byte characters is too long rather than let it fail.
    if (const size_t over = composeBytesOver(text.size()); over > 0) {
      return errMsg{Error(overLimitText(over)), o.tag};
    }
    // Only to the key that was checked: a key block that is not the one
    // whose fingerprint was checked is refused, not used.
    auto armored = crypto::EncryptToRecipient(crypto::RecipientKey{fp, armor}, text);
    if (!armored) return errMsg{armored.error(), o.tag};
    // The deadline starts only now: a slow encryption does not eat the send's time.
    const Context ctx = Context::Background().WithTimeout(kSendTimeout);
    auto id = session->Client().SendMessage(ctx, fp, *armored);
    if (!id) return errMsg{id.error(), o.tag};
    return sendDoneMsg{*std::move(id), o.gen, armored->size(), fp};
  };
}

tui::Cmd composeModel::leave() const {
  if (replyMode) return openThreadCmd(senderHash);
  return navigateCmd(ScreenInbox);
}

// The order of the tests matters. Answers to commands come first, then leaving, which has to work
// in every state, then the withdrawal of the leave question, and then the key-changed panel, which
// takes all that is left while it is up. Only after that do clicks, shortcuts and the focused
// field get the message.
tui::Cmd composeModel::Update(const tui::Msg& msg) {
  if (const auto* m = std::any_cast<publicKeyLoadedMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    fingerprint = m->key.fingerprint;
    pubKeyArmor = m->key.armored;
    pin = m->pin;
    readyToSend = true;
    status = "public key loaded \u00b7 " + crypto::ShortFingerprint(fingerprint) + draftNote;
    // Clears the error of an earlier lookup but keeps the one about a draft that could not be
    // opened, which a loaded key does not settle.
    err = draftProblem;
    focus = 1;
    fpInput.Blur();
    tui::Cmd focused = body.Focus();
    // A draft kept for this key is offered: restored into an empty body, or
    // added under what is written already (see draftLoadedMsg).
    if (currentDraftSlot() != draftSlot) {
      return tui::Batch(std::move(focused), loadDraftCmd(session, currentDraftSlot(), origin.gen));
    }
    return focused;
  }
  if (const auto* m = std::any_cast<replyKeyLoadedMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    err = draftProblem;
    if (m->pin == config::PinOutcome::kChanged) {
      // The offered key is only set aside. fingerprint, pubKeyArmor and readyToSend stay as they
      // were, so nothing can be encrypted to the new key before keyAcceptedMsg arrives.
      keyChanged = true;
      pinnedFingerprint = m->pinned;
      offeredKey = m->key;
      // 0 selects neither button, so an "enter" typed out of habit when the panel appears accepts
      // nothing.
      panelFocus = 0;
      status = "the key of this sender changed";
      return {};
    }
    fingerprint = m->key.fingerprint;
    pubKeyArmor = m->key.armored;
    pin = m->pin;
    readyToSend = true;
    fpInput.SetValue(fingerprint);
    status = "reply key ready \u00b7 " + crypto::ShortFingerprint(fingerprint) + draftNote;
    return {};
  }
  if (const auto* m = std::any_cast<keyAcceptedMsg>(&msg)) {
    // The answer counts only while the panel is up and only for the key it shows, because the
    // lines below install offeredKey and not something taken from the message.
    if (!origin.Mine(m->gen) || !keyChanged || m->fingerprint != offeredKey.fingerprint) return {};
    keyChanged = false;
    fingerprint = offeredKey.fingerprint;
    pubKeyArmor = offeredKey.armored;
    pin = config::PinOutcome::kSame;
    readyToSend = true;
    fpInput.SetValue(fingerprint);
    status = "new key accepted \u00b7 " + crypto::ShortFingerprint(fingerprint);
    return body.Focus();
  }
  if (const auto* m = std::any_cast<sendDoneMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    sending = false;
    // Uses the fingerprint the message was encrypted to, which travels with the answer; the
    // model's own is a fallback for an empty one.
    outcome = sentNotice(m->bytes, m->fingerprint.empty() ? fingerprint : m->fingerprint);
    status = outcome;
    return dropDraft(leave());
  }
  if (const auto* m = std::any_cast<editorDoneMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    editing = false;
    DropProgress(status);
    if (m->err) {
      err = StripControlOneLine("editor: " + m->err->Message());
      return {};
    }
    if (m->text == nullptr) {
      status = "the editor ended with " + StripControlOneLine(m->why) + ": the text is unchanged";
      return {};
    }
    err.clear();
    // As pasted text: cleaned, and cut at the body's limit.
    body.SetValue(m->text->view());
    status = "text from your editor";
    // Both tests are needed. Cleaning can make the body shorter than the editor's text without any
    // cut, and a text of exactly the limit fills the body without losing anything.
    if (body.Length() >= static_cast<size_t>(kComposeBodyLimit) &&
        RuneCount(m->text->view()) > body.Length()) {
      status += " \u00b7 cut to " + std::to_string(kComposeBodyLimit) + " characters";
    }
    // SetValue bypasses passOn, where typed changes arm the draft save, so it is armed here.
    return tui::Batch(setFocus(1), bodyEdited());
  }
  if (std::any_cast<draftTickMsg>(&msg) != nullptr ||
      std::any_cast<draftSavedMsg>(&msg) != nullptr ||
      std::any_cast<draftLoadedMsg>(&msg) != nullptr) {
    return updateDraft(msg);
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    // Errors named for another screen's request are not this screen's news.
    if (!origin.Mine(*m)) return {};
    sending = false;
    DropProgress(status);
    err = StripControlOneLine(m->Error());
    return {};
  }

  // Leaving over a draft asks first; anything else the user does takes the
  // question back.
  const auto* key = std::any_cast<tui::KeyMsg>(&msg);
  const auto* mouse = std::any_cast<tui::MouseMsg>(&msg);
  const bool click = mouse != nullptr && mouse->IsClick();
  const bool leaving = (key != nullptr && ComposeKeys().Find(key->key) == ComposeKey::kLeave) ||
                       (click && tui::zone::InBounds("compose-cancel", *mouse));
  // Handled before the key-changed panel, so "esc" and the cancel button ask about an unsent draft
  // there as well.
  if (leaving) return requestLeave();
  // Mouse movement and answers from background commands leave the question standing; only a key, a
  // click or a paste withdraws it and brings back the status line it replaced.
  if (confirmLeave && (key != nullptr || click || std::any_cast<tui::PasteMsg>(&msg) != nullptr)) {
    confirmLeave = false;
    status = statusBeforeWarning;
  }
  if (keyChanged) return updateKeyChanged(msg);

  if (click) {
    if (tui::zone::InBounds("compose-send", *mouse)) {
      err.clear();
      // A second click while a message is on its way is ignored, or the message would go out
      // twice.
      if (sending) return {};
      sending = true;
      return send();
    }
    if (!replyMode && tui::zone::InBounds("compose-lookup", *mouse)) return lookupFingerprint();
    if (tui::zone::InBounds("compose-fp", *mouse)) return setFocus(0);
    if (tui::zone::InBounds("compose-body", *mouse)) return setFocus(1);
    return passOn(msg);
  }

  if (key != nullptr) {
    if (tui::Cmd cmd; handleKey(*key, cmd)) return cmd;
  }
  return passOn(msg);
}

// Returns true when the key was used up, even if `cmd` stays empty, as for ctrl+s during a send.
// On false the caller passes the key to the focused field as input.
bool composeModel::handleKey(const tui::KeyMsg& key, tui::Cmd& cmd) {
  const std::optional<ComposeKey> act = ComposeKeys().Find(key.key);
  if (act == ComposeKey::kFocus) {
    // In the fingerprint field "tab" first tries to complete a contact's name and moves the focus
    // only if there is nothing to complete; "shift+tab" always moves it.
    if (key.key == "tab" && focus == 0 && completeName()) return true;
    cmd = setFocus(focus == 0 ? 1 : 0);
    return true;
  }
  if (act == ComposeKey::kEditor) {
    cmd = openEditor();
    return true;
  }
  if (act == ComposeKey::kLookup && !replyMode) {
    status = "looking up key\u2026";
    cmd = lookupFingerprint();
    return true;
  }
  if (act != ComposeKey::kSend) return false;
  // What ctrl+s does depends on the key. With one loaded it sends; in a reply still waiting for
  // one it reports that; in a new message it starts the lookup, and the user presses ctrl+s again
  // once the key is there.
  if (readyToSend) {
    if (sending) return true;
    err.clear();
    status = "encrypting & sending\u2026";
    sending = true;
    cmd = send();
  } else if (replyMode) {
    err = "reply key not loaded yet";
  } else {
    status = "looking up key\u2026";
    err.clear();
    cmd = lookupFingerprint();
  }
  return true;
}

// Takes over all input while the key question is open. Declining goes through requestLeave and not
// back to writing, since the screen has no accepted key to send to.
tui::Cmd composeModel::updateKeyChanged(const tui::Msg& msg) {
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg); mouse != nullptr) {
    if (!mouse->IsClick()) return {};
    if (tui::zone::InBounds("compose-accept", *mouse)) {
      status = "accepting the new key\u2026";
      return acceptKey();
    }
    if (tui::zone::InBounds("compose-keep", *mouse)) return requestLeave();
    if (tui::zone::InBounds("compose-send", *mouse)) err = std::string(kKeyChangedBlocked);
    return {};
  }
  const auto* key = std::any_cast<tui::KeyMsg>(&msg);
  // Nothing is typed while the panel asks: no field is shown to take it.
  if (key == nullptr) return {};
  const std::optional<ComposeKey> act = ComposeKeyChangedKeys().Find(key->key);
  const bool enter = key->key == "enter";
  if (act == ComposeKey::kAccept || (enter && panelFocus == 1)) {
    status = "accepting the new key\u2026";
    return acceptKey();
  }
  if (enter && panelFocus == 2) return requestLeave();
  if (act == ComposeKey::kFocus) {
    // From 0, "tab" goes 1, 2, 1 and "shift+tab" goes 2, 1, 2; 1 is the accept button, 2 the keep
    // button, and 0 is not reached again.
    panelFocus = key->key == "shift+tab" ? (panelFocus == 2 ? 1 : 2) : (panelFocus == 1 ? 2 : 1);
  }
  if (act == ComposeKey::kSend) err = std::string(kKeyChangedBlocked);
  return {};
}

// Replaces a typed start of a contact's name with that contact's fingerprint. False means the
// field is untouched: it is empty, already reads as a fingerprint, or matches no contact that has
// both a name and a fingerprint.
bool composeModel::completeName() {
  const std::string typed(TrimUnicodeSpace(fpInput.Value()));
  if (typed.empty() || contacts == nullptr || crypto::NormalizeFingerprint(typed)) return false;
  const std::string prefix = ToLowerASCII(typed);
  const config::Contact* best = nullptr;
  for (const config::Contact& c : contacts->contacts().Entries) {
    if (c.Fingerprint.empty() || c.Name.empty()) continue;
    if (ToLowerASCII(c.Name).rfind(prefix, 0) != 0) continue;
    // Several matches resolve to the smallest name in byte order, whatever the order of the
    // contacts: "al" picks "Alan" over "Alice". Upper case sorts first here, so "z" picks "Zoe"
    // over "zack".
    if (best == nullptr || c.Name < best->Name) best = &c;
  }
  if (best == nullptr) return false;
  fpInput.SetValue(best->Fingerprint);
  status = "\u2192 " + StripControlOneLine(best->Name);
  return true;
}

tui::Cmd composeModel::passOn(const tui::Msg& msg) {
  if (focus == 1) {
    tui::Cmd cmd = body.Update(msg);
    // Only keys and pastes count as edits. An arrow key arms a save too, but saveNow finds the
    // hash unchanged and writes nothing.
    if (std::any_cast<tui::KeyMsg>(&msg) == nullptr &&
        std::any_cast<tui::PasteMsg>(&msg) == nullptr) {
      return cmd;
    }
    return tui::Batch(std::move(cmd), bodyEdited());
  }
  // The fingerprint field holds so much and no more: what it cuts is said.
  size_t incoming = 0;
  if (const auto* paste = std::any_cast<tui::PasteMsg>(&msg)) incoming = RuneCount(paste->text);
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg);
      key != nullptr && tui::textedit::IsTextKey(key->key)) {
    incoming = RuneCount(key->key);
  }
  const size_t before = RuneCount(fpInput.Value());
  tui::Cmd cmd = fpInput.Update(msg);
  // With 60 characters in the field, a paste of 10 should give 70 but leaves 64, so the cut is
  // reported. The second test keeps quiet when the field came out shorter for another reason and
  // still has room.
  if (incoming > 0 && RuneCount(fpInput.Value()) < before + incoming &&
      RuneCount(fpInput.Value()) >= static_cast<size_t>(kFingerprintLimit)) {
    status = "the fingerprint field takes " + std::to_string(kFingerprintLimit) +
             " characters: the rest was cut";
  }
  return cmd;
}

tui::Cmd composeModel::setFocus(int to) {
  focus = to;
  if (to == 1) {
    fpInput.Blur();
    return body.Focus();
  }
  body.Blur();
  return fpInput.Focus();
}

tui::Cmd composeModel::requestLeave() {
  // A draft is never thrown away by one key press: the first asks.
  if (body.Length() > 0 && !confirmLeave) {
    confirmLeave = true;
    statusBeforeWarning = status;
    status = std::string(kLeaveWarning);
    return {};
  }
  confirmLeave = false;
  // Leaving over a body is discarding it (the second "esc"); leaving an
  // emptied body leaves no draft behind either.
  return dropDraft(leave());
}

tui::Cmd composeModel::openEditor() {
  // One editor at a time; its answer comes back to this screen.
  if (editing) return {};
  editing = true;
  err.clear();
  status = "writing in your editor\u2026";
  return editInEditorCmd(body.Value(), origin.gen);
}

// Delays the save until typing pauses. Three quick edits numbered 1, 2 and 3 arm three ticks, but
// when they fire draftEdit is 3, so updateDraft ignores the first two. A change to the body that
// does not come through here is not saved by itself.
tui::Cmd composeModel::bodyEdited() {
  ++draftEdit;
  return tui::Tick(kDraftDelay,
                   [gen = origin.gen, edit = draftEdit](std::chrono::system_clock::time_point) {
                     return tui::Msg(draftTickMsg{gen, edit});
                   });
}

// Removes the draft alongside `then`, the command that leaves the screen, or an empty one when
// only the text was cleared.
tui::Cmd composeModel::dropDraft(tui::Cmd then) {
  ++draftEdit;  // a save armed before does not run
  // Nothing was saved or found: nothing to remove.
  if (!draftOnDisk && draftSaving.edit == 0 && draftSlot.empty()) return then;
  // Two slots can be involved: a draft restored from the "new" slot and a key loaded since then
  // leave draftSlot on the old one while the current slot is the recipient's.
  std::vector<std::string> slots = {currentDraftSlot()};
  if (!draftSlot.empty() && draftSlot != slots.front()) slots.push_back(draftSlot);
  std::vector<tui::Cmd> cmds = {std::move(then)};
  for (const std::string& slot : slots) {
    // A draft that could not be opened is never removed unseen.
    if (draftBlocked && slot == draftSlot) continue;
    cmds.push_back(removeDraftCmd(slot, origin.tag));
  }
  draftOnDisk = false;
  return tui::Batch(std::move(cmds));
}

tui::Cmd composeModel::saveNow() {
  if (keyChanged) return {};
  const std::string slot = currentDraftSlot();
  if (draftBlocked && slot == draftSlot) return {};
  std::string text = body.Value();
  const size_t hash = std::hash<std::string>{}(text);
  // Equal text alone is not enough to skip the save. After a key lookup the same text belongs in
  // another slot, and after dropDraft it is no longer on disk. The hash lets the comparison work
  // without a second copy of the plaintext kept in the model.
  if (onlySpace(text) || (hash == draftSavedHash && slot == draftSlot && draftOnDisk)) {
    wipeString(text);
    return {};
  }
  // Remembers what is being written until draftSavedMsg confirms it. A newer save overwrites this,
  // and the answer to the older one then fails the edit check in updateDraft.
  draftSaving = {draftEdit, hash, slot};
  // Names the slot that holds the previous draft. It stays empty when none is on disk or when that
  // draft could not be opened, so a blocked draft is not handed on.
  const std::string from = draftOnDisk && !draftBlocked ? draftSlot : std::string();
  return saveDraftCmd(session, slot, std::move(text), origin.gen, draftEdit, from);
}

tui::Cmd composeModel::updateDraft(const tui::Msg& msg) {
  if (const auto* t = std::any_cast<draftTickMsg>(&msg)) {
    // A tick from before the latest edit is out of date, since that edit armed its own. While the
    // key question is open nothing is saved.
    if (!origin.Mine(t->gen) || t->edit != draftEdit || keyChanged) return {};
    const std::string slot = currentDraftSlot();
    if (draftBlocked && slot == draftSlot) return {};
    if (onlySpace(body.Value())) {
      // Nothing worth keeping: a draft saved (or being saved) goes with the text.
      if (!draftOnDisk && draftSaving.edit == 0) return {};
      draftSaving = {};
      return dropDraft({});
    }
    return saveNow();
  }
  if (const auto* m = std::any_cast<draftSavedMsg>(&msg)) {
    if (!origin.Mine(m->gen) || m->edit != draftSaving.edit) return {};
    if (m->err) {
      status = m->noKey ? std::string(kMemoryOnly)
                        : "draft not saved: " + StripControlOneLine(m->err->Message());
      return {};
    }
    // Taken from draftSaving and not from the current state, because the body or the key may have
    // changed while the save ran.
    draftOnDisk = true;
    // The block belongs to the draft in the old slot; once a save lands in another slot, draftSlot
    // no longer points at the unreadable one.
    if (draftSlot != draftSaving.slot) draftBlocked = false;
    draftSlot = draftSaving.slot;
    draftSavedHash = draftSaving.hash;
    // Removes only this code's own draft warnings, so another status text set in the meantime
    // survives.
    if (status == kMemoryOnly || HasPrefix(status, "draft not saved")) status.clear();
    return {};
  }
  const auto* m = std::any_cast<draftLoadedMsg>(&msg);
  if (m == nullptr || !origin.Mine(m->gen)) return {};
  if (m->err) {
    // With the slot recorded as blocked, saveNow does not write to it and dropDraft does not
    // remove it, so the unreadable draft stays as it is on disk.
    draftSlot = m->slot;
    draftBlocked = true;
    draftProblem = StripControlOneLine(m->err->Message());
    err = draftProblem;
    return {};
  }
  if (m->body == nullptr) return {};
  if (body.Length() > 0) {
    // Written before the draft was read (or into a new message before its
    // key was known): the draft goes under it, so neither is lost, and the
    // whole is saved as this recipient's draft.
    std::string now = body.Value();
    // "hi" with the draft "old" becomes "hi", a blank line, "old". A body that already contains
    // the draft is left alone, so the same draft arriving again is not added twice.
    if (now.find(m->body->view()) == std::string::npos) {
      std::string both = now + "\n\n" + std::string(m->body->view());
      body.SetValue(both);
      wipeString(both);
      status = "draft from " + m->savedAt + " added under your text";
    }
    wipeString(now);
    // An earlier slot is kept: it still holds a draft, and the next save names it as the one the
    // text comes from.
    if (draftSlot.empty()) {
      draftSlot = m->slot;
      draftOnDisk = true;
    }
    // Forgets the saved hash so that the combined text counts as unsaved when the tick armed below
    // fires.
    draftSavedHash = 0;
    return bodyEdited();
  }
  draftSlot = m->slot;
  draftOnDisk = true;
  body.SetValue(m->body->view());
  // Read back from the area because SetValue may clean or cut the text. saveNow hashes the area's
  // text, so a hash of the stored bytes could differ and cause a needless save.
  std::string restored = body.Value();
  draftSavedHash = std::hash<std::string>{}(restored);
  wipeString(restored);
  // Kept for the case where the draft arrives before the key: the key handlers append it to their
  // status, so both orders of arrival end with the same line.
  draftNote = " \u00b7 draft from " + m->savedAt + " restored";
  // The key's line stays when the key came first; the note joins it.
  if (readyToSend && !status.empty() && !IsProgressText(status)) {
    status += draftNote;
  } else {
    status = "draft from " + m->savedAt + " restored";
  }
  return {};
}

std::string composeModel::sentNotice(size_t bytes, const std::string& fp) const {
  std::string name;
  if (contacts != nullptr) {
    // A reply finds the name by sender hash, a new message by the key it was sent to. Without a
    // match the notice carries only the size and the short fingerprint.
    if (replyMode) {
      name = contacts->Name(senderHash);
    } else if (const config::Contact* c = contacts->contacts().ByFingerprint(fp); c != nullptr) {
      name = c->Name;
    }
  }
  std::string text = "sent \u00b7 " + ByteSize(bytes);
  if (!name.empty()) text += " to " + StripControlOneLine(name);
  return text + " \u00b7 " + crypto::ShortFingerprint(fp);
}

std::string composeModel::keyLine() const {
  if (!readyToSend) return "";
  std::string line =
      styles::Muted.Render("key ") + styles::Strong.Render(crypto::GroupedFingerprint(fingerprint));
  const config::Contact* c = nullptr;
  if (contacts != nullptr) {
    c = replyMode ? contacts->Sender(senderHash) : contacts->contacts().ByFingerprint(fingerprint);
  }
  // A key pinned for the first time is marked as new even if the contact is verified. The verified
  // mark also needs the contact's fingerprint to equal the loaded one, so a check made on an old
  // key does not vouch for another.
  if (pin == config::PinOutcome::kFirst) {
    line += styles::Warn.Render("  new contact key");
  } else if (c != nullptr && c->Verified && c->Fingerprint == fingerprint) {
    line += styles::Accent.Render("  \u2713 verified");
  }
  // Whose key it is, where the line has room: a reply names the sender in
  // its header already.
  if (c != nullptr && !c->Name.empty() && !replyMode) {
    const std::string named =
        line + styles::Muted.Render("  \u00b7 " + StripControlOneLine(c->Name));
    const int room = width - 4 - styles::InputFrameDim.GetHorizontalPadding();
    // The name is added whole or not at all: SetSize counts a single row for this line, and a
    // wrapped one would push the rows below it down.
    if (tui::Width(named) <= room) line = named;
  }
  return line;
}

std::string composeModel::keyChangedPanel() const {
  const int inner = std::max(width - 4 - styles::InputFrameDim.GetHorizontalPadding(), 10);
  auto wrap = [&](const tui::Style& style, const std::string& text) {
    return style.Width(inner).Render(text);
  };
  // A fingerprint beside its label where both fit, else under it (wrapped
  // between its groups on the narrowest terminals).
  auto fpRow = [&](const std::string& label, const std::string& fp) {
    const std::string grouped = crypto::GroupedFingerprint(fp);
    // size() counts bytes, which equals columns here because the labels and hex groups are plain
    // ASCII.
    if (static_cast<int>(label.size() + grouped.size()) <= inner) {
      return styles::Muted.Render(label) + styles::Strong.Render(grouped);
    }
    return styles::Muted.Render(label) + "\n" + wrap(styles::Strong, grouped);
  };
  const std::string accept = tui::zone::Mark(
      "compose-accept", HotkeyBracket("accept new key", 0, panelFocus == 1, styles::Muted));
  const std::string keep = tui::zone::Mark(
      "compose-keep", HotkeyBracket("keep old key", 0, panelFocus == 2, styles::Muted));
  const std::vector<std::string> lines = {
      styles::Warn.Bold(true).Render("the key of this sender changed"),
      fpRow("pinned ", pinnedFingerprint),
      fpRow("now    ", offeredKey.fingerprint),
      wrap(styles::Muted,
           "Either the sender made a new key, or the service swapped it to read what you "
           "write: compare the new fingerprint with the sender another way before you "
           "accept it."),
      tui::JoinHorizontal(tui::kTop, accept, " ", keep),
  };
  return styles::InputFrameDim.Width(width - 4).Render(tui::JoinVertical(tui::kLeft, lines));
}

// Builds the frame from the model without changing it. The zone names marked here are the ones
// Update and updateKeyChanged test clicks against, so a renamed zone has to change in both places.
std::string composeModel::View() const {
  std::string who = replyMode ? "  reply" : "  compose";
  if (replyMode && contacts != nullptr) {
    if (const std::string name = contacts->Name(senderHash); !name.empty()) {
      who += " to " + StripControlOneLine(name);
    }
  }
  const std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render(who);

  // The box that has the keyboard is marked: its frame lit, its label after
  // a "▸".
  const auto frameOf = [this](int box) {
    return (focus == box ? styles::InputFrame : styles::InputFrameDim).Width(width - 4);
  };
  const auto labelOf = [this](int box, std::string_view text) {
    return focus == box ? styles::Accent.Render("\u25b8 " + std::string(text))
                        : styles::Muted.Render(text);
  };
  const bool tight = Tight(height);
  std::string fpContent =
      tight ? fpInput.View() : labelOf(0, "recipient fingerprint") + "\n" + fpInput.View();
  if (const std::string line = keyLine(); !line.empty()) fpContent += "\n" + line;
  const std::string fpBox = tui::zone::Mark("compose-fp", frameOf(0).Render(fpContent));

  std::string label = labelOf(1, "plaintext (encrypted locally before send)");
  if (const size_t over = composeBytesOver(body.Bytes()); over > 0) {
    label += styles::Error.Render(" \u00b7 " + std::to_string(over) + " bytes over " +
                                  std::to_string(crypto::kMaxPlaintextBytes / 1024) + " KiB");
  }
  // The tight layout drops the label to save its row, except when the body is over the limit,
  // because the label carries that warning.
  const bool labelShown = !tight || composeBytesOver(body.Bytes()) > 0;
  const std::string bodyBox =
      keyChanged ? keyChangedPanel()
                 : tui::zone::Mark(
                       "compose-body",
                       frameOf(1).Render(labelShown ? label + "\n" + body.View() : body.View()));

  const int bannerLines =
      HasPrefix(err, crypto::kKeyMismatchPrefix) || (!err.empty() && err == draftProblem)
          ? kMismatchBannerLines
          : 1;
  const std::string banner =
      err.empty() ? "" : styles::ErrorBanner(err, width, /*fill=*/true, bannerLines);

  const std::string indicator =
      readyToSend ? styles::Accent.Render("key\u25cf " + crypto::ShortFingerprint(fingerprint))
                  : styles::Error.Render("key\u25cb not loaded");
  const std::string actions = tui::JoinHorizontal(
      tui::kTop, tui::zone::Mark("compose-send", HotkeyBracket("send", U's', false, styles::Muted)),
      " ", tui::zone::Mark("compose-lookup", HotkeyBracket("lookup", U'l', false, styles::Muted)),
      " ", tui::zone::Mark("compose-cancel", HotkeyBracket("cancel", 0, false, styles::Muted)),
      "  ", indicator);
  const std::string help =
      styles::HelpBar.Render((keyChanged ? ComposeKeyChangedKeys() : ComposeKeys()).HelpLine());

  // The blank rows between the parts give way, from the bottom up, to an
  // error banner taller than the one row kept for it, so the help and status
  // lines stay on a terminal of the height the layout was sized for.
  int spare = tight ? 3 : 0;
  if (!banner.empty() && height > 0) spare += tui::Height(banner) - 1;
  auto gap = [&]() -> std::vector<std::string> {
    if (spare > 0) {
      --spare;
      return {};
    }
    return {""};
  };
  std::vector<std::string> rows = {header};
  // Called in the order in which gaps are given up, bottom first, and not in the order they are
  // drawn; swapping these calls changes which blank row disappears.
  const std::vector<std::string> gapAfterBody = gap();
  const std::vector<std::string> gapBetween = gap();
  const std::vector<std::string> gapAfterHeader = gap();
  rows.insert(rows.end(), gapAfterHeader.begin(), gapAfterHeader.end());
  rows.push_back(fpBox);
  rows.insert(rows.end(), gapBetween.begin(), gapBetween.end());
  rows.push_back(bodyBox);
  rows.insert(rows.end(), gapAfterBody.begin(), gapAfterBody.end());
  // Pushed even when empty, so the lines below do not jump when an error of one row appears.
  rows.push_back(banner);
  rows.push_back(actions);
  rows.push_back(help);
  rows.push_back(styles::Muted.Render(status));
  return tui::JoinVertical(tui::kLeft, rows);
}

}  // namespace zelvo::ui
