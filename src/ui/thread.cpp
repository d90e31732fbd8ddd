/*
 * Shows one sender's messages and turns keys, clicks and answers from the service into changes of
 * that list. A command holds copies of what it needs, asks the service and returns a message;
 * update takes that message up, and View draws from the model's fields. A listing goes into `all`
 * and applyFilter derives `messages` from it. Row numbers count in `messages`, so a selection must
 * be turned into an ID before the rows are rebuilt. Update wraps update and selects the row again
 * afterwards, because errors, status lines and the filter change how many rows fit.
 */
#include "ui/thread.h"

#include <algorithm>
#include <utility>

#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/screen_fit.h"
#include "ui/sender_screen.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr auto kListTimeout = std::chrono::seconds(20);
constexpr int kMinListHeight = 3;
// Rows of View that are not list rows: the header, two blank rows, the error row, the buttons and
// the help line make six, which leaves four for the panel's frame. A block added to View must be
// counted here or in listHeight.
constexpr int kListChrome = 10;
// On a short terminal: no blank rows and no padding inside the panel.
constexpr int kTightListChrome = 6;
// An error wraps to this many lines at most.
constexpr int kErrorLines = 3;

// Where a listing puts the cursor: the first unread message, or the last one
// when all are read (0 for none).
int landingRow(const std::vector<api::MessageSummary>& messages) {
  for (size_t i = 0; i < messages.size(); ++i) {
    if (!messages[i].ReadAt) return static_cast<int>(i);
  }
  // The size is cast before the subtraction, since an unsigned 0 − 1 would wrap. An empty list
  // gives max(−1, 0) = 0, and five read messages give row 4.
  return std::max(static_cast<int>(messages.size()) - 1, 0);
}

tui::Cmd backCmd() { return navigateCmd(ScreenInbox); }

}  // namespace

tui::Cmd openMessageCmd(std::string id, std::string senderHash) {
  return [id = std::move(id), h = std::move(senderHash)] {
    return tui::Msg(openMessageMsg{id, h});
  };
}

tui::Cmd openReplyCmd(std::string senderHash) {
  return [h = std::move(senderHash)] { return tui::Msg(openReplyMsg{h}); };
}

const KeyMap<ThreadKey>& ThreadKeys() {
  // Keys bound to kList are named here for the help line; handleKey passes them on to the list
  // pane, as it does keys that are not in the table.
  static const KeyMap<ThreadKey> keys({
      {ThreadKey::kList, {"up", "down", "j", "k"}, OnLine("j/k", "move")},
      {ThreadKey::kActions, {"tab", "shift+tab"}, OnLine("tab", "actions")},
      {ThreadKey::kList, {"enter"}, OnLine("\u23ce", "decrypt")},
      {ThreadKey::kBack, {"b", "q"}, OnLine("b/esc", "back")},
      {ThreadKey::kReply, {"r"}, OnLine("r", "reply")},
      {ThreadKey::kRefresh, {"R", "ctrl+r"}, OnLine("R", "refresh")},
      {ThreadKey::kMute, {"m"}, OnLine("m", "mute")},
      {ThreadKey::kContact, {"i"}, OnLine("i", "contact")},
      {ThreadKey::kName, {"n"}, OnLine("n", "name")},
      {ThreadKey::kFilter, {"/"}, OnLine("/", "filter")},
      {ThreadKey::kQuit, {"ctrl+c"}, Unlisted()},
  });
  return keys;
}

threadModel newThreadModel(std::shared_ptr<Session> session, std::string senderHash) {
  threadModel m;
  m.session = std::move(session);
  m.spinner.SetStyle(styles::Accent);
  m.senderHash = std::move(senderHash);
  m.origin = Origin::Next("thread");
  // Built from the model's own fields: the `session` parameter has been moved from by now, and the
  // panel's requests must carry this screen's tag, so `origin` has to be set first.
  m.contact = newContactPanel(m.session, m.origin.tag);
  // Set before Init runs, so the first View shows the spinner and not the text for an empty
  // thread.
  m.loading = true;
  m.actions.Items = {
      {"thread-back", "back", U'b', styles::Muted},
      {"thread-reply", "reply", U'r', styles::Muted},
      {"thread-refresh", "refresh", U'R', styles::Muted},
  };
  return m;
}

void threadModel::SetSize(int w, int h) {
  width = w;
  height = h;
  // Comes after both fields are set, because listHeight reads the height and, through the error
  // banner's wrapping, the width.
  list.Select(list.cursor.Index, static_cast<int>(messages.size()), listHeight());
}

int threadModel::listHeight() const {
  // The list gives way to the lines under the buttons and to an error taller
  // than the one row kept for it.
  int others = (status.empty() ? 0 : 1) + (liveNote.empty() ? 0 : 1) +
               (filter.Editing() || filter.Active() ? 1 : 0);
  // One error row is already part of the chrome, so only the rows beyond it count: a banner three
  // rows high adds 2.
  if (!err.empty()) others += tui::Height(errorBanner()) - 1;
  if (Tight(height)) return std::max(height - kTightListChrome - others, 1);
  // With a height of 30 that is not tight, an active filter, a status line and a three-row banner,
  // `others` is 1 + 1 + 2 = 4 and 30 − 10 − 4 = 16 rows remain.
  return std::max(height - kListChrome - others, kMinListHeight);
}

std::string threadModel::errorBanner() const {
  return styles::ErrorBanner(err, width, /*fill=*/false, kErrorLines);
}

tui::Cmd threadModel::Init() { return tui::Batch(spinner.Start(), fetch()); }

tui::Cmd threadModel::refresh() {
  // Keeps the spinner's ticks going and makes update drop quiet listings until the answer to this
  // request arrives.
  loading = true;
  return tui::Batch(fetch(), spinner.Start());
}

tui::Cmd threadModel::fetch() const {
  // Captures copies of the fields rather than `this`, so the command does not depend on the model
  // staying where it is.
  return [session = session, hash = senderHash, origin = origin.tag]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kListTimeout);
    // The empty version asks for the listing unconditionally, even when the one shown is still
    // current.
    auto r = session->Client().ListThreadMessagesIfChanged(ctx, hash, "");
    if (!r) return errMsg{r.error(), origin};
    // An answer without a value means "unchanged", which cannot be right when no version was sent.
    // It becomes an error so that the request does not end without a word while `loading` is set.
    if (!r->Value)
      return errMsg{Error("the service answered a plain listing with no listing"), origin};
    return threadLoadedMsg{hash, *std::move(r->Value), false, std::move(r->ETag)};
  };
}

tui::Cmd threadModel::fetchQuietly() const {
  return [session = session, hash = senderHash, etag = etag]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kListTimeout);
    auto r = session->Client().ListThreadMessagesIfChanged(ctx, hash, etag);
    // Carries the live origin instead of this screen's tag, so a failed background listing can be
    // told from a failure of something the user asked for.
    if (!r) return errMsg{r.error(), std::string(kLiveOrigin)};
    // The same listing as shown: nothing to take, nothing to draw.
    if (!r->Value) return {};
    return threadLoadedMsg{hash, *std::move(r->Value), true, std::move(r->ETag)};
  };
}

// The wanted state is fixed when the command is made, not when it runs. `muted` itself changes
// once muteDoneMsg or a listing reports it.
tui::Cmd threadModel::mute() const { return muteCmd(session, senderHash, !muted, origin.tag); }

tui::Cmd threadModel::activateAction(const std::string& id) const {
  if (id == "thread-back") return backCmd();
  if (id == "thread-reply") return openReplyCmd(senderHash);
  // A const method cannot set `loading`, so this is the bare request. handleKey and the mouse
  // branch call refresh() for this button instead, which also starts the spinner.
  if (id == "thread-refresh") return fetch();
  return {};
}

tui::Cmd threadModel::Update(const tui::Msg& msg) {
  tui::Cmd cmd = update(msg);
  // An error or a status line may have taken rows from the list: the
  // selection stays in view.
  list.Select(list.cursor.Index, static_cast<int>(messages.size()), listHeight());
  return cmd;
}

tui::Cmd threadModel::update(const tui::Msg& msg) {
  const int count = static_cast<int>(messages.size());
  if (const auto* m = std::any_cast<threadLoadedMsg>(&msg)) {
    if (m->senderHash != senderHash) return {};
    // A refresh under way brings the same and more; until it does, the
    // spinner stays.
    if (m->quiet && loading) return {};
    // Read from the old rows before applyFilter replaces them. A quiet listing keeps the user's
    // selection; one that was asked for passes an empty ID and so lands on the first unread
    // message.
    const std::string selected = m->quiet && list.cursor.Index >= 0 && list.cursor.Index < count
                                     ? messages[static_cast<size_t>(list.cursor.Index)].ID
                                     : std::string();
    // A quiet listing leaves the error line standing, as it says nothing about the request that
    // failed.
    if (!m->quiet) {
      loading = false;
      err.clear();
    }
    all = m->resp.Messages;
    muted = m->resp.IsMuted;
    // Stored together with the listing it belongs to, so that the next quiet fetch compares
    // against what is on the screen.
    etag = m->etag;
    applyFilter(selected);
    return {};
  }
  if (const auto* m = std::any_cast<muteDoneMsg>(&msg)) {
    if (m->senderHash != senderHash) return {};
    muted = m->muted;
    return {};
  }
  // The optional tells "taken" from "not taken", since a message that was taken may still yield an
  // empty command. It is asked before the filter branch, which would otherwise swallow these
  // messages during typing.
  if (std::optional<tui::Cmd> cmd = takeSenderScreenNews(*this, msg)) return *std::move(cmd);
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (const ListPane::Result r = list.Mouse(*mouse, count, listHeight()); r.handled) {
      if (r.open >= 0) return openMessageCmd(messages[static_cast<size_t>(r.open)].ID, senderHash);
      return {};
    }
    if (!mouse->IsClick()) return {};
    if (tui::zone::InBounds("thread-back", *mouse)) return backCmd();
    if (tui::zone::InBounds("thread-reply", *mouse)) return openReplyCmd(senderHash);
    if (tui::zone::InBounds("thread-refresh", *mouse)) return refresh();
    return {};
  }
  // Spinner ticks pass by so that the spinner does not stall during typing. Mouse messages were
  // dealt with above, so clicks still work.
  if (filter.Editing() && std::any_cast<tui::SpinnerTickMsg>(&msg) == nullptr) {
    // The filter's field has the keyboard: every key types.
    tui::Cmd cmd;
    const auto* key = std::any_cast<tui::KeyMsg>(&msg);
    // Taken before the filter changes, so that the same message stays selected if the new text
    // still lets it through.
    const std::string selected = selectedID();
    if (key != nullptr ? filter.Key(*key, cmd) : filter.Update(msg, cmd)) applyFilter(selected);
    return cmd;
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) return handleKey(*key);
  return spinner.Update(msg, loading);
}

std::string threadModel::selectedID() const {
  // The cursor rests on 0 even when no row is shown, so the index has to be checked before use.
  if (list.cursor.Index < 0 || list.cursor.Index >= static_cast<int>(messages.size())) return {};
  return messages[static_cast<size_t>(list.cursor.Index)].ID;
}

void threadModel::applyFilter(const std::string& selected) {
  messages.clear();
  for (const api::MessageSummary& m : all) {
    // Built separately from renderRow: a new date format or state word there must be repeated
    // here, or the filter stops matching what the user sees. The size is not part of the text.
    if (filter.Matches(monthDayTime(m.CreatedAt) + (m.ReadAt ? "  read" : "  unread"))) {
      messages.push_back(m);
    }
  }
  const int n = static_cast<int>(messages.size());
  // Stays −1 when `selected` is empty or filtered out, and landingRow then chooses. With rows a,
  // b, c and `selected` "c" it becomes 2.
  int target = -1;
  for (int i = 0; i < n && !selected.empty(); ++i) {
    if (messages[static_cast<size_t>(i)].ID == selected) target = i;
  }
  if (target < 0) target = landingRow(messages);
  list.cursor.Jump(std::max(target, 0), n, listHeight());
}

tui::Cmd threadModel::handleKey(const tui::KeyMsg& key) {
  if (key.key == "/") return filter.Open();
  // Must come before the list sees the key: the first esc removes the filter, and the next one
  // reaches the list and leaves the screen.
  if (key.key == "esc" && filter.Active()) {
    const std::string selected = selectedID();
    filter.Clear();
    applyFilter(selected);
    return {};
  }
  if (auto r = actions.HandleKey(key); r.handled) {
    if (r.id == "thread-refresh") return refresh();
    return activateAction(r.id);
  }
  // A key without a binding counts as a list key, which is how esc gets to list.Key below and
  // comes back as `r.back`.
  switch (ThreadKeys().Find(key.key).value_or(ThreadKey::kList)) {
    case ThreadKey::kRefresh:
      return refresh();
    case ThreadKey::kBack:
      return backCmd();
    case ThreadKey::kMute:
      return mute();
    case ThreadKey::kReply:
      return openReplyCmd(senderHash);
    case ThreadKey::kContact:
      return contact.ShowContact(senderHash);
    case ThreadKey::kName:
      // `contacts` is null until the root model sets it; the name field then starts empty.
      return contact.EditName(senderHash, contacts != nullptr ? contacts->Name(senderHash) : "");
    case ThreadKey::kQuit:
      return tui::Quit();
    case ThreadKey::kActions:
    case ThreadKey::kFilter:
    case ThreadKey::kList:
      break;
  }
  const int count = static_cast<int>(messages.size());
  const ListPane::Result r = list.Key(key, count, listHeight());
  if (r.back) return backCmd();
  if (r.open >= 0) return openMessageCmd(messages[static_cast<size_t>(r.open)].ID, senderHash);
  return {};
}

std::string threadModel::renderRow(int i, bool selected) const {
  const api::MessageSummary& m = messages[static_cast<size_t>(i)];
  const tui::Style& style = selected ? styles::ListRowSelected : styles::ListRow;
  const std::string mark = m.ReadAt ? styles::Muted.Render("read") : styles::Info.Render("unread");
  std::string line = std::string(selected ? "\u25b8 " : "  ") + monthDayTime(m.CreatedAt) + "  " +
                     mark + "  " + std::to_string(m.Size) + " B";
  const int want = styles::ListRowContentWidth(width);
  // Measured in columns, since the line's byte count would include the mark's style sequences and
  // the three bytes of the "▸" marker.
  if (const int w = tui::Width(line); w < want) line.append(static_cast<size_t>(want - w), ' ');
  const int rowWidth = styles::PanelContentWidth(width);
  return style.Width(rowWidth).MaxWidth(rowWidth).Render(line);
}

std::string threadModel::View() const {
  std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  thread") + "  " +
                       styles::Accent.Render(senderLabel(contacts.get(), senderHash));
  // The colour hangs on the exact text "key changed", so a new wording in contactMarks must be
  // followed here.
  if (const std::string marks = contactMarks(contacts.get(), senderHash); !marks.empty()) {
    header += "  " + (marks == "key changed" ? styles::Warn : styles::Accent).Render(marks);
  }
  if (muted) header += styles::Muted.Render("  muted");
  header = tui::Truncate(header, width);

  const int panelWidth = width < 12 ? width : width - 2;
  const bool tight = Tight(height);
  const tui::Style panel = (tight ? styles::Panel.Padding(0, 2) : styles::Panel).Width(panelWidth);
  std::string body;
  // The order decides what is seen: an open contact panel covers the list even during loading, and
  // the spinner comes before the text for an empty thread, which would be premature until an
  // answer is in.
  if (contact.Open()) {
    static const ContactsSnapshot kNone;
    body = contact.View(contacts != nullptr ? *contacts : kNone, width);
  } else if (loading) {
    body = panel.Render(spinner.View() + styles::Muted.Render(" loading\u2026"));
  } else if (!messages.empty()) {
    body = panel.Render(list.View(static_cast<int>(messages.size()), listHeight(),
                                  [this](int i, bool selected) { return renderRow(i, selected); }));
  } else {
    body = panel.Render(styles::Muted.Render("No messages in this thread."));
  }
  const std::string errLine = err.empty() ? "" : errorBanner();
  const std::string help = styles::HelpBar.MaxWidth(width).Render(
      contact.Open() ? contact.Help() : ThreadKeys().HelpLine());
  std::vector<std::string> blocks = {header, body, errLine,
                                     tui::Style().MaxWidth(width).Render(actions.View()), help};
  if (!tight) {
    // The later position goes first, because an insertion at 1 would shift it. The result is
    // header, blank, body, error, blank, buttons, help.
    blocks.insert(blocks.begin() + 3, "");
    blocks.insert(blocks.begin() + 1, "");
  }
  // The same condition as in listHeight, which gives up one list row for this line; the status and
  // live-note lines below are counted there too.
  if (filter.Editing() || filter.Active()) {
    blocks.push_back(
        tui::Truncate(filter.View(width / 2) + "  " +
                          styles::Muted.Render(std::to_string(messages.size()) + " of " +
                                               std::to_string(all.size()) + " messages"),
                      width));
  }
  if (!status.empty()) blocks.push_back(styles::Muted.Render(tui::Truncate(status, width)));
  if (!liveNote.empty()) blocks.push_back(styles::Muted.Render(tui::Truncate(liveNote, width)));
  return tui::JoinVertical(tui::kLeft, blocks);
}

}  // namespace zelvo::ui
