/*
 * Shows what the contacts hold about one sender, or edits the sender's local name, depending on
 * the mode. The panel keeps no contact data of its own: Update and View are handed a snapshot and
 * look the sender up by senderHash, which ShowContact or EditName sets. Keys that save return
 * commands, which change the contact book and answer with the new snapshot or an error. The panel
 * stays open while such a command runs and closes when contactSavedMsg comes back.
 */
#include "ui/contact_panel.h"

#include <utility>
#include <vector>

#include "crypto/fingerprint.h"
#include "tui/layout.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/styles/theme.h"
#include "util/text.h"
#include "util/time.h"

namespace zelvo::ui {

namespace {

std::string row(const std::string& label, const std::string& value) {
  return styles::Muted.Render(label) + value;
}

}  // namespace

contactPanel newContactPanel(std::shared_ptr<Session> session, std::string origin) {
  contactPanel p;
  p.session = std::move(session);
  p.origin = std::move(origin);
  p.name.SetPrompt("name \u203a ");
  p.name.SetPlaceholder("a name only you see; empty removes it");
  // This limit is in characters, the one for the kept name in cells: 40 double-width characters
  // fill 80 cells, and CleanContactName cuts them to 40 cells on saving.
  p.name.SetCharLimit(kMaxContactNameCells);
  p.name.SetWidth(kMaxContactNameCells + 1);
  p.name.SetPromptStyle(styles::Accent);
  p.name.SetTextStyle(styles::Strong);
  p.name.SetPlaceholderStyle(styles::Muted);
  return p;
}

bool contactPanel::Takes(const tui::Msg& msg) const {
  // Claimed even when closed, since the user may press "esc" before a save has finished. Closing
  // twice changes nothing.
  if (std::any_cast<contactSavedMsg>(&msg) != nullptr) return true;
  return Open() && (std::any_cast<tui::KeyMsg>(&msg) != nullptr ||
                    std::any_cast<tui::PasteMsg>(&msg) != nullptr ||
                    std::any_cast<tui::MouseMsg>(&msg) != nullptr);
}

tui::Cmd contactPanel::ShowContact(std::string hash) {
  mode = Mode::kContact;
  senderHash = std::move(hash);
  // The panel may come here from the name field, which must not keep the keyboard.
  name.Blur();
  return {};
}

// Opens the name field on the text given, both for callers outside and for "n" in the contact
// view. The returned command comes from Focus, so the caller has to pass it on.
tui::Cmd contactPanel::EditName(std::string hash, const std::string& current) {
  mode = Mode::kName;
  senderHash = std::move(hash);
  name.SetValue(current);
  name.CursorEnd();
  return name.Focus();
}

// Leaves senderHash and the typed text in place; the next EditName overwrites both.
void contactPanel::Close() {
  mode = Mode::kClosed;
  name.Blur();
}

// The outcome of a save is handled before the mode is looked at. In name mode just "esc" and
// "enter" are the panel's own, while the contact view can use plain letters as commands because no
// field has the keyboard there.
tui::Cmd contactPanel::Update(const tui::Msg& msg, const ContactsSnapshot* contacts) {
  if (std::any_cast<contactSavedMsg>(&msg) != nullptr) {
    Close();
    return {};
  }
  const auto* key = std::any_cast<tui::KeyMsg>(&msg);
  if (mode == Mode::kName) {
    if (key != nullptr && key->key == "esc") {
      Close();
      return {};
    }
    if (key != nullptr && key->key == "enter") {
      // The field stays open until the save succeeds, so a failed one does not lose the typed
      // name.
      return saveNameCmd(session, senderHash, name.Value(), origin);
    }
    // Every other key and every paste is the field's: a name may hold any letter.
    return name.Update(msg);
  }
  // Pastes and clicks end here in the contact view: Takes has claimed them, so that they do not
  // act on the screen underneath.
  if (key == nullptr) return {};
  if (key->key == "esc" || key->key == "i" || key->key == "q") {
    Close();
    return {};
  }
  if (key->key == "v") return markVerifiedCmd(session, senderHash, origin);
  if (key->key == "n") {
    return EditName(senderHash, contacts != nullptr ? contacts->Name(senderHash) : "");
  }
  return {};
}

std::string contactPanel::View(const ContactsSnapshot& contacts, int width) const {
  const int panelWidth = width < 12 ? width : width - 2;
  // At least 10 columns, so that the wrapped hash and key lines keep a usable width on a very
  // narrow terminal.
  const int inner = std::max(panelWidth - styles::Panel.GetHorizontalPadding(), 10);
  // Null for a sender without an entry, which is why each row below checks it and has a text for
  // that case.
  const config::Contact* c = contacts.Sender(senderHash);
  std::vector<std::string> lines;
  if (mode == Mode::kName) {
    lines.push_back(styles::Strong.Render("Name for ") +
                    styles::Accent.Render(shortSender(senderHash)));
    lines.push_back(name.View());
    lines.push_back(styles::Muted.Render("kept on this machine only; never sent"));
  } else {
    // The name comes from the contacts file, which need not have been written by saveNameCmd, so
    // control characters are stripped again before it reaches the terminal.
    const std::string shownName = c != nullptr && !c->Name.empty()
                                      ? styles::Strong.Render(StripControlOneLine(c->Name))
                                      : styles::Muted.Render("(no name \u00b7 n to give one)");
    lines.push_back(row("name     ", shownName));
    lines.push_back(styles::Muted.Render("sender"));
    lines.push_back(styles::Strong.Width(inner).Render(StripControlOneLine(senderHash)));
    lines.push_back(styles::Muted.Render("key you write to"));
    if (c != nullptr && !c->Fingerprint.empty()) {
      lines.push_back(
          styles::Strong.Width(inner).Render(crypto::GroupedFingerprint(c->Fingerprint)));
    } else {
      lines.push_back(styles::Muted.Render("none pinned yet: the first reply pins it"));
    }
    // Both keys are shown in full, the pinned one above and the one now served here, so that the
    // user can compare them.
    if (c != nullptr && c->KeyChanged()) {
      lines.push_back(styles::Warn.Render("key changed") +
                      styles::Muted.Render(" \u00b7 now served"));
      lines.push_back(
          styles::Strong.Width(inner).Render(crypto::GroupedFingerprint(c->ChangedFingerprint)));
    }
    const std::string seen =
        c != nullptr && !c->FirstSeen.IsZero() ? monthDayTime(c->FirstSeen) : std::string("\u2014");
    lines.push_back(row("first    ", styles::Strong.Render(seen)));
    // The mark is about a key, so without a pinned key it reads "no" whatever the flag says.
    // contactMarks follows the same rule.
    const bool verified = c != nullptr && c->Verified && !c->Fingerprint.empty();
    lines.push_back(row(
        "verified ", verified ? styles::Accent.Render("\u2713 yes") : styles::Muted.Render("no")));
    lines.push_back(styles::Muted.Width(inner).Render(
        "Verified means you compared this key with the sender another way. It is about the "
        "key you write to; messages are not signed, so it says nothing of who wrote them."));
  }
  return styles::Panel.Width(panelWidth).Render(tui::JoinVertical(tui::kLeft, lines));
}

std::string contactPanel::Help() const {
  if (mode == Mode::kName) {
    return styles::HelpPair("\u23ce", "save") + styles::HelpPair("esc", "cancel");
  }
  return styles::HelpPair("v", "mark verified") + styles::HelpPair("n", "name") +
         styles::HelpPair("esc", "close");
}

// The name is cleaned while the command is being made, and the command owns copies of all it
// needs, so it does not depend on the panel still being there when it runs.
tui::Cmd saveNameCmd(std::shared_ptr<Session> session, std::string senderHash,
                     const std::string& name, std::string origin) {
  return [session = std::move(session), hash = std::move(senderHash), name = CleanContactName(name),
          origin = std::move(origin)]() -> tui::Msg {
    auto snap = session->Contacts().Change(
        [&](config::Contacts& all) { all.SetName(hash, name, Time::Now()); });
    if (!snap) return errMsg{snap.error(), origin};
    // The wording follows the cleaned name: three typed spaces become an empty name and give "name
    // removed".
    return contactsMsg{*snap, contactSavedMsg{name.empty() ? "name removed" : "name saved"}};
  };
}

tui::Cmd markVerifiedCmd(std::shared_ptr<Session> session, std::string senderHash,
                         std::string origin) {
  return [session = std::move(session), hash = std::move(senderHash),
          origin = std::move(origin)]() -> tui::Msg {
    // Load makes sure the file has been read, so that a missing key means there is none rather
    // than that nothing was loaded yet.
    const ContactsPtr now = session->Contacts().Load();
    const config::Contact* c = now->Sender(hash);
    // Broken contacts skip this check on purpose: they have no entries, and Change below then
    // answers with the file's own error instead of "no key pinned".
    if (!now->broken() && (c == nullptr || c->Fingerprint.empty())) {
      return errMsg{Error("no key pinned for this sender yet: reply once to pin it"), origin};
    }
    auto snap = session->Contacts().Change([&](config::Contacts& all) { all.MarkVerified(hash); });
    if (!snap) return errMsg{snap.error(), origin};
    return contactsMsg{*snap, contactSavedMsg{"key marked verified"}};
  };
}

// Falls back to the short hash when there is no snapshot or no name. The hash stays beside a name
// because two senders can be given the same one.
std::string senderLabel(const ContactsSnapshot* contacts, std::string_view senderHash) {
  std::string hash = shortSender(senderHash);
  if (contacts == nullptr) return hash;
  const std::string name = contacts->Name(senderHash);
  if (name.empty()) return hash;
  return StripControlOneLine(name) + "  " + hash;
}

std::string contactMarks(const ContactsSnapshot* contacts, std::string_view senderHash) {
  if (contacts == nullptr) return {};
  const config::Contact* c = contacts->Sender(senderHash);
  if (c == nullptr) return {};
  // A changed key is tested first, so its warning replaces the check mark of a contact that is
  // also verified.
  if (c->KeyChanged()) return "key changed";
  if (c->Verified && !c->Fingerprint.empty()) return "\u2713";
  return {};
}

}  // namespace zelvo::ui
