/*
 * Runs a screen with two modes: a text area takes an armored message, and a viewport shows the
 * plaintext it decrypted to. The keyring work happens in commands that answer with messages; the
 * answers carry this screen's origin, and Update drops a key state, error or plaintext that is not
 * its own. A finished decryption switches to plain mode and turns mouse reporting off; going back
 * to the paste area or the inbox turns it on again. syncFocus settles whether the text area or the
 * button row has the keyboard, so it has to run after the mode and the buttons are set.
 */
#include "ui/decrypt.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "tui/layout.h"
#include "tui/style.h"
#include "tui/zone.h"
#include "ui/clipboard.h"
#include "ui/msgs.h"
#include "ui/progress.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr std::string_view kLockedError =
    "secret key is locked \u2014 unlock it first (u from inbox)";

// One exit for both modes: plain mode has mouse reporting off, and without turning it on here the
// inbox's rows and buttons would get no clicks.
tui::Cmd toInbox() { return tui::Batch(tui::EnableMouseCellMotion(), navigateCmd(ScreenInbox)); }

}  // namespace

// Both quit rows lead to kQuit, which Update acts on while the paste area is not focused; with the
// area focused the key is passed on to it instead.
const KeyMap<DecryptKey>& DecryptPasteKeys() {
  static const KeyMap<DecryptKey> keys({
      {DecryptKey::kActions, {"tab", "shift+tab"}, OnLine("tab", "actions")},
      {DecryptKey::kDecrypt, {"ctrl+d", "ctrl+s"}, OnLine("^d", "decrypt")},
      {DecryptKey::kBack, {"esc"}, OnLine("esc", "back")},
      {DecryptKey::kQuit, {"ctrl+c"}, OnLine("^c", "quit")},
      // Only where the buttons have the keyboard: the paste area types it.
      {DecryptKey::kQuit, {"q"}, Unlisted()},
  });
  return keys;
}

const KeyMap<DecryptKey>& DecryptPlainKeys() {
  static const KeyMap<DecryptKey> keys({
      {DecryptKey::kCopy, {"y", "ctrl+y"}, OnLine("y", "copy")},
      {DecryptKey::kActions, {"tab", "shift+tab"}, OnLine("tab", "actions")},
      {DecryptKey::kBack, {"esc"}, OnLine("esc", "back")},
      {DecryptKey::kQuit, {"q"}, OnLine("q", "quit")},
  });
  return keys;
}

decryptModel newDecryptModel(std::shared_ptr<Session> session) {
  decryptModel m;
  m.session = std::move(session);
  // Stamped on this screen's requests. Update compares it through Mine, so an answer with another
  // origin changes nothing here.
  m.origin = Origin::Next("decrypt");

  m.input.SetPlaceholder("Paste an armored PGP MESSAGE block\u2026");
  m.input.SetCharLimit(kDecryptInputLimit);
  m.input.SetShowLineNumbers(false);
  tui::TextAreaStyle focused = m.input.FocusedStyle();
  focused.cursor_line = tui::Style();
  focused.base = styles::Strong;
  m.input.SetFocusedStyle(focused);
  tui::TextAreaStyle blurred = m.input.BlurredStyle();
  blurred.base = styles::Muted;
  m.input.SetBlurredStyle(blurred);
  (void)m.input.Focus();

  // A starting size that holds until the first SetSize.
  m.viewport = tui::Viewport(80, 8);
  m.viewport.SetStyle(tui::Style());
  m.setPasteActions();
  return m;
}

// Puts a whole new ActionBar in place, dropping any focus state of the old one, so syncFocus
// should follow. The ids are the ones activate compares and Update looks up for clicks.
void decryptModel::setPasteActions() {
  actions = ActionBar{{{"decrypt-run", "decrypt", U'd', styles::Accent},
                       {"decrypt-clear", "clear", U'x', styles::Muted},
                       {"decrypt-back", "back", U'b', styles::Muted}}};
}

void decryptModel::setPlainActions() {
  actions = ActionBar{{{"decrypt-copy", "copy", U'y', styles::Accent},
                       {"decrypt-clear", "clear", U'x', styles::Muted},
                       {"decrypt-back", "back", U'b', styles::Muted}}};
}

void decryptModel::SetSize(int w, int h) {
  width = w;
  height = h;
  input.SetWidth(std::max(w - 8, 30));
  // The text area gets half of what is left after 14 rows, but at least 6: a height of 40 gives
  // 13, and a height of 24 gives 5, raised to 6.
  const int d = std::max((h - 14) / 2, 6);
  input.SetHeight(std::min(d, tui::kTextAreaMaxHeight));
  // As wide as the inside of the panel it is drawn in.
  viewport.SetWidth(std::max(w - 6, 20));
  // Uses the height before the text area's cap: 40 rows leave 40 - 13 - 12 = 15, and 20 rows leave
  // 2, raised to 4.
  viewport.SetHeight(std::max(h - d - 12, 4));
  // The content was wrapped for the old width, so it has to be laid out again.
  if (!plaintext.empty()) layoutPlaintext();
}

// Wraps a drawn copy to the viewport's width; plaintext itself stays unwrapped, which is what
// copying hands out. The offset is read before SetContent and put back after it, so a resize does
// not throw the reader to another row number.
void decryptModel::layoutPlaintext() {
  const int offset = viewport.YOffset();
  viewport.SetContent(tui::Style().Width(viewport.Width()).Render(DrawnText(plaintext)));
  viewport.SetYOffset(offset);
}

tui::Cmd decryptModel::Init() {
  return tui::Batch(tui::Blink(), [session = session, o = origin]() -> tui::Msg {
    return decryptKeyStateMsg{session->Keys().IsUnlocked(), o.gen};
  });
}

// Captures copies of what it needs, not the model, so the text is the one in the area when the
// command was made. The stop token lets a request on work reach the keyring's decryption.
tui::Cmd decryptModel::runDecrypt() const {
  return
      [session = session, text = input.Value(), o = origin, stop = work.get_token()]() -> tui::Msg {
        crypto::Keyring& keys = session->Keys();
        // Asked again here because the state that Init reported may have changed since.
        if (!keys.IsUnlocked()) return errMsg{Error(std::string(kLockedError)), o.tag};
        auto plain = keys.Decrypt(text, stop);
        if (!plain) return errMsg{plain.error(), o.tag};
        return decryptDoneMsg{*std::move(plain), o.gen};
      };
}

tui::Cmd decryptModel::startDecrypt() {
  busy = true;
  err.clear();
  status = "decrypting\u2026";
  return runDecrypt();
}

tui::Cmd decryptModel::clear() {
  input.Reset();
  plaintext.clear();
  showPlain = false;
  err.clear();
  status = "cleared";
  viewport.SetContent("");
  // The mode and the new buttons come before syncFocus, which reads both to decide on the focus.
  setPasteActions();
  return tui::Batch(tui::EnableMouseCellMotion(), syncFocus());
}

// Unlike clear, leaves the pasted block in the area, so it can be corrected and decrypted again.
tui::Cmd decryptModel::backToPaste() {
  showPlain = false;
  status = "back to paste area";
  setPasteActions();
  return tui::Batch(tui::EnableMouseCellMotion(), syncFocus());
}

// An id that matches no button gives an empty command. "decrypt-back" goes to the inbox from
// either mode, while "esc" in plain mode first returns to the paste area.
tui::Cmd decryptModel::activate(const std::string& id) {
  if (id == "decrypt-run") return startDecrypt();
  if (id == "decrypt-back") return toInbox();
  if (id == "decrypt-copy") return copyToClipboardCmd(plaintext);
  if (id == "decrypt-clear") return clear();
  return {};
}

tui::Cmd decryptModel::syncFocus() {
  const bool wanted = !showPlain && !actions.Active();
  // Focus is asked for on a change alone, so typing in a focused area does not request it again
  // with each key.
  if (wanted && !input.Focused()) return input.Focus();
  if (!wanted) input.Blur();
  return {};
}

tui::Cmd decryptModel::passOn(const tui::Msg& msg) {
  return showPlain ? viewport.Update(msg) : input.Update(msg);
}

tui::Cmd decryptModel::Update(const tui::Msg& msg) {
  if (const auto* m = std::any_cast<decryptKeyStateMsg>(&msg)) {
    // A status already set is newer than this answer, so a late key state must not replace it.
    if (origin.Mine(m->gen) && status.empty()) {
      status = std::string(m->unlocked ? kDecryptReadyStatus : kDecryptLockedStatus);
    }
    return {};
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    if (!origin.Mine(*m)) return {};
    busy = false;
    DropProgress(status);
    // Error text may hold line breaks or control characters, which would otherwise reach the
    // terminal through the banner.
    err = StripControlOneLine(m->Error());
    return {};
  }
  if (const auto* m = std::any_cast<decryptDoneMsg>(&msg)) {
    if (!origin.Mine(m->gen)) return {};
    busy = false;
    err.clear();
    plaintext = m->plaintext;
    showPlain = true;
    status = "decrypted " + std::to_string(plaintext.size()) +
             " bytes \u2014 y copy \u00b7 mouse select also works now";
    layoutPlaintext();
    // Has to follow layoutPlaintext, which restores the old offset: a second message would
    // otherwise open where the first was scrolled to.
    viewport.GotoTop();
    setPlainActions();
    input.Blur();
    return tui::DisableMouse();
  }
  if (const auto* m = std::any_cast<clipboardCopiedMsg>(&msg)) {
    if (m->err) {
      err = StripControlOneLine(m->err->Message());
    } else {
      err.clear();
      status = m->Outcome();
    }
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg); mouse && mouse->IsClick()) {
    for (const char* id : {"decrypt-run", "decrypt-copy", "decrypt-clear", "decrypt-back"}) {
      // The loop lists the buttons of both modes, so an id counts if the current bar has it; copy
      // cannot be clicked in paste mode.
      const bool shown = std::any_of(actions.Items.begin(), actions.Items.end(),
                                     [&](const ActionItem& item) { return item.ID == id; });
      if (shown && tui::zone::InBounds(id, *mouse)) return activate(id);
    }
    return passOn(msg);
  }
  if (std::any_cast<tui::PasteMsg>(&msg) != nullptr && !showPlain) {
    // A paste is meant for the area, even while the buttons have the keyboard.
    actions.Blur();
    // Focus comes before the text, so the area has the keyboard when the paste reaches it.
    tui::Cmd focus = syncFocus();
    return tui::Batch(std::move(focus), input.Update(msg));
  }
  const auto* key = std::any_cast<tui::KeyMsg>(&msg);
  if (key == nullptr) return passOn(msg);

  // The button row sees the key before the key tables do. A handled key may move the focus, hence
  // syncFocus before the button is run.
  const ActionKeyResult bar = actions.HandleKey(*key);
  if (bar.handled) {
    tui::Cmd focus = syncFocus();
    return tui::Batch(std::move(focus), activate(bar.id));
  }
  tui::Cmd focus = syncFocus();  // the bar may have given up the keyboard
  // A focused paste area takes every printable key.
  const bool typing = input.Focused();
  switch ((showPlain ? DecryptPlainKeys() : DecryptPasteKeys())
              .Find(key->key)
              .value_or(DecryptKey::kOther)) {
    case DecryptKey::kQuit:
      if (typing) break;
      return tui::Batch(tui::EnableMouseCellMotion(), tui::Quit());
    case DecryptKey::kCopy:
      if (plaintext.empty()) break;
      return copyToClipboardCmd(plaintext);
    case DecryptKey::kDecrypt:
      return startDecrypt();
    case DecryptKey::kBack:
      return showPlain ? backToPaste() : toInbox();
    case DecryptKey::kActions:
    case DecryptKey::kOther:
      break;
  }
  return tui::Batch(std::move(focus), passOn(msg));
}

std::string decryptModel::View() const {
  const int w = width;
  const std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  decrypt");
  const std::string hint =
      showPlain
          ? "Press y to copy plaintext, or select with the mouse (selection mode on)."
          : "Local-only: paste -----BEGIN PGP MESSAGE----- \u2026 then Tab \u2192 decrypt (or "
            "Ctrl+D).";
  const tui::Style panel = styles::Panel.Width(w < 12 ? w : w - 2);
  const std::string body =
      showPlain ? panel.Render(styles::Accent.Render("plaintext") + "\n\n" + viewport.View())
                : panel.Render(input.View());

  std::vector<std::string> rows = {header, "", styles::Muted.Render(hint), "", body};
  if (!err.empty()) {
    rows.emplace_back();
    rows.push_back(styles::ErrorBanner(err, w));
  }
  rows.emplace_back();
  rows.push_back(actions.View());
  rows.push_back(
      styles::HelpBar.Render((showPlain ? DecryptPlainKeys() : DecryptPasteKeys()).HelpLine()));
  // While busy, the fixed text covers the status, whatever was written there meanwhile.
  rows.push_back(busy ? styles::Warn.Render("decrypting\u2026") : styles::Muted.Render(status));
  return tui::JoinVertical(tui::kLeft, rows);
}

}  // namespace zelvo::ui
