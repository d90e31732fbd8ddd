// The contacts list ("a" on the inbox): everyone this machine knows a key or
// a name for, with their name, short sender hash, pinned key and verified
// mark, filtered as the user types. "enter" writes to the selected contact:
// compose opens with its pinned fingerprint and looks the key up at once,
// so the key used is the pinned one, checked again.
//
//   contactsModel m = newContactsModel(session, snapshot);
//   m.SetSize(80, 24);  m.Update(msg);  m.View();
//
// The filter field has the keyboard the whole time, so every printable key is
// typed; the list moves with the arrows and the page keys.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tui/msg.h"
#include "tui/widgets/text_input.h"
#include "ui/contact_book.h"
#include "ui/key_map.h"
#include "ui/list_pane.h"
#include "ui/nav.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the contacts list's keys do; every other key edits the filter.
enum class ContactsKey { kType, kList, kBack };
const KeyMap<ContactsKey>& ContactsKeys();

struct contactsModel {
  std::shared_ptr<Session> session;
  Origin origin;         // carried by this screen's requests
  ContactsPtr contacts;  // set by the root model
  tui::TextInput filter;
  ListPane list{"contact"};  // row i is the mouse zone "contact-<i>"
  std::string err;
  int width = 0;
  int height = 0;

  void SetSize(int w, int h);
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // The entries the filter lets through, in the order shown (by name, then
  // by sender hash); indexes into contacts->contacts().Entries.
  std::vector<size_t> shown() const;
  int listHeight() const;

 private:
  // Compose to the selected contact, or an error when no key is pinned.
  tui::Cmd open(const std::vector<size_t>& rows);
  std::string renderRow(const config::Contact& c, bool selected) const;
};

contactsModel newContactsModel(std::shared_ptr<Session> session, ContactsPtr contacts);

// Whether `c` matches a filter text: its name (any case, anywhere), or the
// start of its sender hash or of its fingerprint (in any form gpg prints).
bool contactMatches(const config::Contact& c, std::string_view filter);

}  // namespace zelvo::ui
