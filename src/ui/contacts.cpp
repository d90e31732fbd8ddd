#include "ui/contacts.h"

#include <algorithm>
#include <utility>

#include "crypto/fingerprint.h"
#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr int kMinListHeight = 3;
// Header, gap, filter box (3), gap, panel frame (2), gap, help, status.
constexpr int kListChrome = 11;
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

std::string padTo(std::string text, int cells) {
  if (tui::Width(text) > cells) text = tui::Truncate(text, cells - 1) + "\u2026";
  const int w = tui::Width(text);
  if (w < cells) text.append(static_cast<size_t>(cells - w), ' ');
  return text;
}

}  // namespace

bool contactMatches(const config::Contact& c, std::string_view filter) {
  const std::string f(TrimUnicodeSpace(filter));
  if (f.empty()) return true;
  const std::string lower = ToLowerASCII(f);
  if (ToLowerASCII(c.Name).find(lower) != std::string::npos) return true;
  if (HasPrefix(ToLowerASCII(c.SenderHash), lower)) return true;
  const std::string hex = crypto::FingerprintWithoutSeparators(f);
  return !hex.empty() && HasPrefix(c.Fingerprint, hex);
}

contactsModel newContactsModel(std::shared_ptr<Session> session, ContactsPtr contacts) {
  contactsModel m;
  m.session = std::move(session);
  m.contacts = std::move(contacts);
  m.origin = Origin::Next("contacts");
  m.keys = contactListKeys();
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

int contactsModel::listHeight() const {
  const int errRows = err.empty() ? 0 : 3;
  return std::max(height - kListChrome - errRows, kMinListHeight);
}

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
    return all[a].SenderHash < all[b].SenderHash;
  });
  return rows;
}

tui::Cmd contactsModel::open(const std::vector<size_t>& rows) {
  if (rows.empty() || cursor.Index < 0 || cursor.Index >= static_cast<int>(rows.size())) {
    return {};
  }
  const config::Contact& c = contacts->contacts().Entries[rows[static_cast<size_t>(cursor.Index)]];
  if (c.Fingerprint.empty()) {
    err = "no key pinned for this contact yet: a reply to them pins it";
    return {};
  }
  return [fp = c.Fingerprint] { return tui::Msg(openComposeToMsg{fp}); };
}

tui::Cmd contactsModel::Update(const tui::Msg& msg) {
  const std::vector<size_t> rows = shown();
  const int count = static_cast<int>(rows.size());
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    if (!origin.Mine(*m)) return {};
    err = StripControlOneLine(m->Error());
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (mouse->IsClick()) {
      const int last = std::min(count, cursor.Offset + listHeight());
      for (int i = cursor.Offset; i < last; ++i) {
        if (tui::zone::InBounds("contact-" + std::to_string(i), *mouse)) {
          cursor.Jump(i, count, listHeight());
          return open(rows);
        }
      }
      return {};
    }
    if (mouse->IsWheel()) {
      cursor.Move(mouse->button == tui::MouseButton::WheelUp ? -1 : 1, count, listHeight());
    }
    return {};
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    if (key->key == "esc") {
      if (!filter.Value().empty()) {
        filter.SetValue("");
        cursor = Cursor{};
        return {};
      }
      return navigateCmd(ScreenInbox);
    }
    const ListKeyResult r = cursor.HandleKey(*key, keys, count, listHeight());
    if (r.handled) {
      if (r.open) return open(rows);
      return {};
    }
  }
  // Everything else edits the filter; the selection starts over with it.
  const std::string before = filter.Value();
  tui::Cmd cmd = filter.Update(msg);
  if (filter.Value() != before) {
    err.clear();
    cursor = Cursor{};
  }
  return cmd;
}

std::string contactsModel::renderRow(const config::Contact& c, bool selected, int index) const {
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
  if (c.KeyChanged()) {
    mark = "key changed";
  } else if (c.Verified && !c.Fingerprint.empty()) {
    mark = "\u2713 verified";
  }
  std::string line = std::string(selected ? "\u25b8 " : "  ") + name + "  " + hash + "  " +
                     padTo(key, keyCells) + "  " + mark;
  const int rowWidth = styles::PanelContentWidth(width);
  const int inside = rowWidth - styles::ListRow.GetHorizontalPadding();
  if (tui::Width(line) > inside) line = tui::Truncate(line, inside);
  const tui::Style& style = selected ? styles::ListRowSelected : styles::ListRow;
  return tui::zone::Mark("contact-" + std::to_string(index),
                         style.Width(rowWidth).MaxWidth(rowWidth).Render(line));
}

std::string contactsModel::View() const {
  const std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  contacts");
  const std::string filterBox =
      styles::InputFrameDim.Width(std::max(width - 2, 10)).Render(filter.View());
  const std::vector<size_t> rows = shown();
  const int panelWidth = width < 12 ? width : width - 2;
  std::string list;
  if (contacts != nullptr && contacts->broken()) {
    list = styles::Panel.Width(panelWidth)
               .Render(styles::Warn.Width(panelWidth - 4)
                           .Render("contacts cannot be shown: " +
                                   StripControlOneLine(contacts->broken()->Message())));
  } else if (rows.empty()) {
    list = styles::Panel.Width(panelWidth)
               .Render(styles::Muted.Width(panelWidth - 4)
                           .Render(filter.Value().empty()
                                       ? "No contacts yet. A reply pins its sender's key; n on an "
                                         "inbox row names a sender."
                                       : "No contact matches."));
  } else {
    std::vector<std::string> lines;
    const int last = std::min(static_cast<int>(rows.size()), cursor.Offset + listHeight());
    for (int i = cursor.Offset; i < last; ++i) {
      lines.push_back(renderRow(contacts->contacts().Entries[rows[static_cast<size_t>(i)]],
                                i == cursor.Index, i));
    }
    list = styles::Panel.Width(panelWidth).Render(tui::JoinVertical(tui::kLeft, lines));
  }
  std::vector<std::string> blocks = {header, "", filterBox, list};
  if (!err.empty()) blocks.push_back(styles::ErrorBanner(err, width, true, 2));
  blocks.push_back(styles::HelpBar.MaxWidth(width).Render(
      styles::HelpPair("type", "filter") + styles::HelpPair("\u2191/\u2193", "move") +
      styles::HelpPair("\u23ce", "write") + styles::HelpPair("esc", "clear/back")));
  blocks.push_back(styles::Muted.Render(std::to_string(rows.size()) +
                                        (rows.size() == 1 ? " contact" : " contacts")));
  return tui::JoinVertical(tui::kLeft, blocks);
}

}  // namespace zelvo::ui
