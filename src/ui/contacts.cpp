/*
 * Lists the contacts that match a typed filter and opens a new message to the chosen one. The
 * filter text, the snapshot and the list's cursor are the state; the rows are worked out from them
 * by shown() on each Update and View. A row number counts within that filtered, sorted result and
 * has to go through it to reach an entry. Keys are offered to the screen, then to the list, and
 * what neither takes edits the filter.
 */
#include "ui/contacts.h"

#include <algorithm>
#include <utility>

#include "crypto/fingerprint.h"
#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/screen_fit.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

// The least number of list rows when the terminal is not tight, even if the rest of the screen
// leaves less.
constexpr int kMinListHeight = 3;
// Header, gap, filter box (3), gap, panel frame (2), gap, help, status.
constexpr int kListChrome = 11;
// On a short terminal: no blank row and no padding inside the panel.
constexpr int kTightListChrome = 8;
constexpr int kNameCells = 18;

// Only keys that type nothing move the list: the filter takes the rest.
ListKeys contactListKeys() {
  ListKeys keys;
  keys.Up = {{"up", "ctrl+p"}, "\u2191", "up"};
  keys.Down = {{"down", "ctrl+n"}, "\u2193", "down"};
  keys.PageUp = {{"pgup"}, "pgup", "page up"};
  keys.PageDown = {{"pgdown"}, "pgdown", "page down"};
  keys.Enter = {{"enter"}, "\u23ce", "write"};
  return keys;
}

// Brings text to a width in cells, not bytes. For 18 cells, a 20-cell name is cut to 17 and gets
// an ellipsis. A double-width character at the cut can leave 16, so the width is measured again
// and a space makes up the difference.
std::string padTo(std::string text, int cells) {
  if (tui::Width(text) > cells) text = tui::Truncate(text, cells - 1) + "\u2026";
  const int w = tui::Width(text);
  if (w < cells) text.append(static_cast<size_t>(cells - w), ' ');
  return text;
}

}  // namespace

// The filter may occur anywhere in the name, but must start the sender hash or the fingerprint.
// Case is ignored for ASCII letters only, so an accented letter has to be typed in the case the
// name has.
bool contactMatches(const config::Contact& c, std::string_view filter) {
  const std::string f(TrimUnicodeSpace(filter));
  if (f.empty()) return true;
  const std::string lower = ToLowerASCII(f);
  if (ToLowerASCII(c.Name).find(lower) != std::string::npos) return true;
  if (HasPrefix(ToLowerASCII(c.SenderHash), lower)) return true;
  const std::string hex = crypto::FingerprintWithoutSeparators(f);
  // An empty prefix would match every contact, so a filter that leaves nothing once its separators
  // are removed must not get that far.
  return !hex.empty() && HasPrefix(c.Fingerprint, hex);
}

// Update uses this table to recognise "esc", and View takes the help line from it. The list itself
// moves by contactListKeys, so a change to the movement keys has to be made in both. The entry
// without keys is there for its help text.
const KeyMap<ContactsKey>& ContactsKeys() {
  static const KeyMap<ContactsKey> keys({
      {ContactsKey::kType, {}, OnLine("type", "filter")},
      {ContactsKey::kList,
       {"up", "down", "ctrl+p", "ctrl+n", "pgup", "pgdown"},
       OnLine("\u2191/\u2193", "move")},
      {ContactsKey::kList, {"enter"}, OnLine("\u23ce", "write")},
      {ContactsKey::kBack, {"esc"}, OnLine("esc", "clear/back")},
  });
  return keys;
}

contactsModel newContactsModel(std::shared_ptr<Session> session, ContactsPtr contacts) {
  contactsModel m;
  m.session = std::move(session);
  m.contacts = std::move(contacts);
  // Each screen gets an origin of its own, by which Update tells its errors from those of other
  // screens.
  m.origin = Origin::Next("contacts");
  m.list.keys = contactListKeys();
  m.filter.SetPrompt("/ ");
  m.filter.SetPlaceholder("type a name, a sender hash or a fingerprint");
  m.filter.SetCharLimit(64);
  m.filter.SetPromptStyle(styles::Accent);
  m.filter.SetTextStyle(styles::Strong);
  m.filter.SetPlaceholderStyle(styles::Muted);
  return m;
}

void contactsModel::SetSize(int w, int h) {
  width = w;
  height = h;
  filter.SetWidth(std::max(w - 8, 10));
}

tui::Cmd contactsModel::Init() { return filter.Focus(); }

// Rows left for the list once the fixed parts are taken off, with 3 more for an error banner. At a
// height of 30 that is not tight this gives 19 rows, or 16 with an error. Update and View both ask
// here, so paging and clicks work with the height that is drawn.
int contactsModel::listHeight() const {
  const int errRows = err.empty() ? 0 : 3;
  if (Tight(height)) return std::max(height - kTightListChrome - errRows, 1);
  return std::max(height - kListChrome - errRows, kMinListHeight);
}

// Gives positions in the snapshot's Entries, valid for that snapshot alone. Without a snapshot, or
// with a broken one that has no entries, the result is empty.
std::vector<size_t> contactsModel::shown() const {
  std::vector<size_t> rows;
  if (contacts == nullptr) return rows;
  const auto& all = contacts->contacts().Entries;
  const std::string f = filter.Value();
  for (size_t i = 0; i < all.size(); ++i) {
    if (contactMatches(all[i], f)) rows.push_back(i);
  }
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) {
    const std::string na = ToLowerASCII(all[a].Name);
    const std::string nb = ToLowerASCII(all[b].Name);
    // Named contacts first, by name.
    if (na.empty() != nb.empty()) return nb.empty();
    if (na != nb) return na < nb;
    // The hash settles equal names, including all the empty ones, so the order does not depend on
    // the file. "bob", "Ada" and an unnamed contact come out as Ada, bob, unnamed.
    return all[a].SenderHash < all[b].SenderHash;
  });
  return rows;
}

// Acts on the list's own selection, so `rows` must be the rows the cursor was last moved in. A
// negative selection means there is nothing to open.
tui::Cmd contactsModel::open(const std::vector<size_t>& rows) {
  const int at = list.Selected(static_cast<int>(rows.size()));
  if (at < 0) return {};
  const config::Contact& c = contacts->contacts().Entries[rows[static_cast<size_t>(at)]];
  // A contact can have a name and no key yet; there is nothing to encrypt to, so the user gets a
  // message instead of the compose screen.
  if (c.Fingerprint.empty()) {
    err = "no key pinned for this contact yet: a reply to them pins it";
    return {};
  }
  // The fingerprint is copied into the command, since the snapshot that holds it may be replaced
  // before the command runs.
  return [fp = c.Fingerprint] { return tui::Msg(openComposeToMsg{fp}); };
}

tui::Cmd contactsModel::Update(const tui::Msg& msg) {
  // Worked out once for the whole call: the list's cursor and open() have to agree on the same
  // rows, and the filter changes only after both are done.
  const std::vector<size_t> rows = shown();
  const int count = static_cast<int>(rows.size());
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    if (!origin.Mine(*m)) return {};
    err = StripControlOneLine(m->Error());
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (list.Mouse(*mouse, count, listHeight()).open >= 0) return open(rows);
    // Mouse messages stop here whether or not they opened a row, so the filter does not see them.
    return {};
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    if (ContactsKeys().Find(key->key) == ContactsKey::kBack) {
      // The first "esc" empties the filter and goes back to the top of the full list; only with an
      // empty filter does it leave for the inbox.
      if (!filter.Value().empty()) {
        filter.SetValue("");
        list.cursor = Cursor{};
        return {};
      }
      return navigateCmd(ScreenInbox);
    }
    const ListPane::Result r = list.Key(*key, count, listHeight());
    if (r.open >= 0) return open(rows);
    if (r.handled) return {};
  }
  // Everything else edits the filter; the selection starts over with it.
  const std::string before = filter.Value();
  tui::Cmd cmd = filter.Update(msg);
  // Moving the text cursor or a blink leaves the value alone, and then the selection and the error
  // stay. A real edit changes the rows, so an old cursor position would point at another contact.
  if (filter.Value() != before) {
    err.clear();
    list.cursor = Cursor{};
  }
  return cmd;
}

std::string contactsModel::renderRow(const config::Contact& c, bool selected) const {
  // Padding comes before styling here, so the column is measured on plain text.
  const std::string name = c.Name.empty() ? styles::Muted.Render(padTo("(no name)", kNameCells))
                                          : padTo(StripControlOneLine(c.Name), kNameCells);
  const std::string hash = padTo(c.SenderHash.empty() ? "\u2014" : shortSender(c.SenderHash), 14);
  // The key in full where the row has room for it and the mark, else its short form.
  const bool full = styles::ListRowContentWidth(width) - 8 - kNameCells - 14 - 12 >= 52;
  const int keyCells = full ? 52 : 12;
  const std::string key = c.Fingerprint.empty() ? std::string("no key yet")
                          : full                ? crypto::GroupedFingerprint(c.Fingerprint)
                                                : crypto::ShortFingerprint(c.Fingerprint);
  std::string mark;
  // A changed key hides the verified mark, in the same order as contactMarks.
  if (c.KeyChanged()) {
    mark = "key changed";
  } else if (c.Verified && !c.Fingerprint.empty()) {
    mark = "\u2713 verified";
  }
  std::string line = std::string(selected ? "\u25b8 " : "  ") + name + "  " + hash + "  " +
                     padTo(key, keyCells) + "  " + mark;
  const int rowWidth = styles::PanelContentWidth(width);
  const int inside = rowWidth - styles::ListRow.GetHorizontalPadding();
  // Cut to one line before the style is applied, since a row that wrapped would take more height
  // than listHeight counts for it.
  if (tui::Width(line) > inside) line = tui::Truncate(line, inside);
  const tui::Style& style = selected ? styles::ListRowSelected : styles::ListRow;
  return style.Width(rowWidth).MaxWidth(rowWidth).Render(line);
}

std::string contactsModel::View() const {
  const std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  contacts");
  const std::string filterBox =
      styles::InputFrameDim.Width(std::max(width - 2, 10)).Render(filter.View());
  const std::vector<size_t> rows = shown();
  const int panelWidth = width < 12 ? width : width - 2;
  // Drops the panel's vertical padding on a short terminal. This and the blank row below must stay
  // in step with the two chrome constants, or the list no longer fits the height.
  const tui::Style panel = Tight(height) ? styles::Panel.Padding(0, 2) : styles::Panel;
  std::string body;
  // Tested before the empty case, because broken contacts have no entries either and would
  // otherwise read as "No contacts yet".
  if (contacts != nullptr && contacts->broken()) {
    body = panel.Width(panelWidth)
               .Render(styles::Warn.Width(panelWidth - 4)
                           .Render("contacts cannot be shown: " +
                                   StripControlOneLine(contacts->broken()->Message())));
  } else if (rows.empty()) {
    body = panel.Width(panelWidth)
               .Render(styles::Muted.Width(panelWidth - 4)
                           .Render(filter.Value().empty()
                                       ? "No contacts yet. A reply pins its sender's key; n on an "
                                         "inbox row names a sender."
                                       : "No contact matches."));
  } else {
    body = panel.Width(panelWidth)
               .Render(this->list.View(
                   static_cast<int>(rows.size()), listHeight(), [&](int i, bool selected) {
                     // The list counts visible rows, so its index goes through `rows` to find the
                     // entry.
                     return renderRow(contacts->contacts().Entries[rows[static_cast<size_t>(i)]],
                                      selected);
                   }));
  }
  std::vector<std::string> blocks = {header, filterBox, body};
  if (!Tight(height)) blocks.insert(blocks.begin() + 1, "");
  if (!err.empty()) blocks.push_back(styles::ErrorBanner(err, width, true, 2));
  blocks.push_back(styles::HelpBar.MaxWidth(width).Render(ContactsKeys().HelpLine()));
  // Counts the contacts that match the filter, not all that are stored.
  blocks.push_back(styles::Muted.Render(std::to_string(rows.size()) +
                                        (rows.size() == 1 ? " contact" : " contacts")));
  return tui::JoinVertical(tui::kLeft, blocks);
}

}  // namespace zelvo::ui
