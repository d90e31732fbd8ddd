// The contact of a sender, shown over the inbox or a thread: "i" opens what
// is known of the sender (name, full sender hash, the pinned key in full,
// first seen, verified or not), "n" a one-line field for the sender's local
// name. While it is open it takes every key; "esc" closes it.
//
//   contactPanel panel;
//   if (panel.Open()) { tui::Cmd c = panel.Update(msg); ... }
//   tui::Cmd c = panel.ShowContact(hash);   // "i"
//   tui::Cmd c = panel.EditName(hash, currentName);   // "n"
//
// The name and the verified mark are saved by commands (contacts.json is
// written there), which answer with contactsMsg and a contactSavedMsg, or
// with errMsg carrying the screen's origin. Nothing here ever reaches the
// service: a name is this machine's alone.
#pragma once

#include <memory>
#include <string>

#include "tui/msg.h"
#include "tui/widgets/text_input.h"
#include "ui/contact_book.h"
#include "ui/session.h"

namespace zelvo::ui {

struct contactPanel {
  enum class Mode { kClosed, kContact, kName };

  std::shared_ptr<Session> session;
  std::string origin;  // the screen's error origin
  Mode mode = Mode::kClosed;
  std::string senderHash;
  tui::TextInput name;

  bool Open() const { return mode != Mode::kClosed; }
  // Whether `msg` is the panel's: every key, paste and click while it is
  // open, and the outcome of a save.
  bool Takes(const tui::Msg& msg) const;
  tui::Cmd ShowContact(std::string hash);
  tui::Cmd EditName(std::string hash, const std::string& current);
  void Close();

  // Input while open; results (contactSavedMsg) close the name field.
  // `contacts` gives the name "n" starts from.
  tui::Cmd Update(const tui::Msg& msg, const ContactsSnapshot* contacts);
  // The panel `width` columns wide, for the snapshot given.
  std::string View(const ContactsSnapshot& contacts, int width) const;
  // The help line's pairs while open.
  std::string Help() const;
};

contactPanel newContactPanel(std::shared_ptr<Session> session, std::string origin);

// Saves a sender's name (cleaned; empty removes it).
tui::Cmd saveNameCmd(std::shared_ptr<Session> session, std::string senderHash,
                     const std::string& name, std::string origin);
// Marks a sender's pinned key verified.
tui::Cmd markVerifiedCmd(std::shared_ptr<Session> session, std::string senderHash,
                         std::string origin);

// How a sender is shown in a list: the local name with the short hash beside
// it, or the short hash alone.
std::string senderLabel(const ContactsSnapshot* contacts, std::string_view senderHash);
// The text marks of a sender's key for list rows: "key changed", "✓".
std::string contactMarks(const ContactsSnapshot* contacts, std::string_view senderHash);

}  // namespace zelvo::ui
