/*
 * Shows the threads as a list and turns keys, clicks and finished requests into new state or into
 * commands. Requests run as commands that capture the session and answer with messages, which
 * update takes in. Two vectors are kept: listing holds what the service sent, and threads holds
 * the rows the filter lets through. The cursor counts in threads, so whoever rebuilds them reads
 * the selected sender first and lets applyFilter find it again. Notes and errors take rows from
 * the list, so Update fits the selection to the height after each message.
 */
#include "ui/inbox.h"

#include <algorithm>
#include <array>
#include <utility>

#include "crypto/fingerprint.h"
#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/screen_fit.h"
#include "ui/sender_screen.h"
#include "ui/settings.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

constexpr auto kListTimeout = std::chrono::seconds(20);
constexpr auto kAccountTimeout = std::chrono::seconds(15);
constexpr auto kMuteTimeout = std::chrono::seconds(15);
constexpr int kMinListHeight = 3;
constexpr int kListChrome = 10;  // header, gaps, footer and status around the list
// On a short terminal: no blank rows and no padding inside the panel.
constexpr int kTightListChrome = 7;
// An error wraps to this many lines at most.
constexpr int kErrorLines = 3;
// Up to 12 bytes a hash is shown whole; a longer one becomes 8 characters, an ellipsis and 4 more,
// which is 13 columns.
constexpr size_t kSenderWhole = 12;
constexpr int kMinLeftRunes = 4;

const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A local date and time of day. The month counts from 0 so that it can index kMonths directly.
struct Civil {
  int month = 0;  // 0..11
  unsigned day = 0;
  int64_t secondOfDay = 0;
};

Civil localCivil(const Time& t) {
  const Time local = t.Local();
  // With the zone's offset added, the count can be split as if it were UTC and gives the local
  // wall clock.
  const int64_t secs = local.Unix() + local.OffsetSeconds();
  int64_t days = secs / 86400;
  int64_t rest = secs % 86400;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1 second, day
  // 0 and rest -1 become day -1 and rest 86399, the last second of 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
  return {static_cast<int>(static_cast<unsigned>(ymd.month())) - 1,
          static_cast<unsigned>(ymd.day()), rest};
}

std::string pad2(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Compares the thread fields that renderRow draws. A field newly shown there belongs here too, or
// takeRefreshed would drop a listing in which nothing else changed.
bool sameThread(const api::ThreadSummary& a, const api::ThreadSummary& b) {
  return a.SenderHash == b.SenderHash && a.LastMessageAt == b.LastMessageAt &&
         a.UnreadCount == b.UnreadCount && a.MessageCount == b.MessageCount &&
         a.IsMuted == b.IsMuted;
}

}  // namespace

// ---- Free helpers ---------------------------------------------------------------

tui::Cmd openThreadCmd(std::string senderHash) {
  return [h = std::move(senderHash)] { return tui::Msg(openThreadMsg{h}); };
}

// The answer names the sender and the new state, so update can mark the right row even if the list
// has moved meanwhile. Nothing on screen changes until the service has agreed.
tui::Cmd muteCmd(std::shared_ptr<Session> session, std::string senderHash, bool want,
                 std::string origin) {
  return [session = std::move(session), hash = std::move(senderHash), want,
          origin = std::move(origin)]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kMuteTimeout);
    auto r = session->Client().Mute(ctx, hash, want);
    if (!r) return errMsg{r.error(), origin};
    return muteDoneMsg{hash, want};
  };
}

std::string shortSender(std::string_view senderHash) {
  // Cut by bytes first, as the service's hashes are ASCII; whatever else came
  // is cleaned afterwards so a cut can never leave a control sequence behind.
  if (senderHash.size() <= kSenderWhole) return StripControlOneLine(senderHash);
  return StripControlOneLine(senderHash.substr(0, 8)) + "\u2026" +
         StripControlOneLine(senderHash.substr(senderHash.size() - 4));
}

std::string relativeTime(const Time& t, std::chrono::system_clock::time_point now) {
  if (t.IsZero()) return "";
  const auto since = now.time_since_epoch();
  // Rounding down keeps the part below a second from being negative, for times before 1970 as
  // well.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const Time n =
      Time::FromUnix(secs.count(), static_cast<int32_t>((since - secs).count() % 1'000'000'000));
  const auto d = n.Sub(t);
  // A time ahead of the local clock gives a negative difference and lands here too, so a small
  // clock skew does not show.
  if (d < std::chrono::minutes(1)) return "just now";
  if (d < std::chrono::hours(1)) {
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(d).count()) + "m ago";
  }
  // Hours run up to two days: 90 minutes is "1h ago", 47 hours is "47h ago", and from 48 hours on
  // the date is shown.
  if (d < std::chrono::hours(48)) {
    return std::to_string(std::chrono::duration_cast<std::chrono::hours>(d).count()) + "h ago";
  }
  return monthDay(t);
}

std::string monthDay(const Time& t) {
  const Civil c = localCivil(t);
  return std::string(kMonths[static_cast<size_t>(c.month)]) + " " + std::to_string(c.day);
}

// Takes hours and minutes from the second of the day: 50700 gives 50700 / 3600 = 14 and 300 / 60 =
// 5, shown as "14:05".
std::string monthDayTime(const Time& t) {
  const Civil c = localCivil(t);
  return monthDay(t) + " " + pad2(c.secondOfDay / 3600) + ":" + pad2(c.secondOfDay % 3600 / 60);
}

// Puts the separator between parts, not before the first or after the last; an empty part would
// still get its separator.
std::string joinStatus(const std::vector<std::string>& parts) {
  std::vector<std::string> laid;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) laid.push_back(styles::BarText.Render(" \u00b7 "));
    laid.push_back(parts[i]);
  }
  return tui::JoinHorizontal(tui::kTop, laid);
}

// ---- Keys ----------------------------------------------------------------------------

const KeyMap<InboxKey>& InboxKeys() {
  // Rows with an empty key list match no key and are there for the help texts. Several rows share
  // kList, which handleKey leaves to the list pane, so the pane has to understand the keys listed
  // for it.
  static const KeyMap<InboxKey> keys({
      {InboxKey::kList,
       {"up", "down", "left", "right", "h", "j", "k", "l"},
       InPanel("Navigation", "arrows / hjkl", "")},
      {InboxKey::kList, {"g", "G", "home", "end"}, InPanel("Navigation", "g/G", "top/bottom")},
      {InboxKey::kList,
       {"ctrl+u", "ctrl+d", "pgup", "pgdown"},
       InPanel("Navigation", "^u/^d", "page")},
      {InboxKey::kList, {}, OnLine("j/k", "move")},
      {InboxKey::kActions, {"tab", "shift+tab"}, OnBoth("Navigation", "tab", "actions")},
      {InboxKey::kInfo, {}, InPanel("Navigation", "\u2190/\u2192", "when focused")},
      {InboxKey::kInfo, {}, InPanel("Navigation", "mouse", "")},
      {InboxKey::kList, {"enter"}, OnLine("\u23ce", "open")},
      {InboxKey::kCompose, {"c"}, OnBoth("Actions", "c", "compose")},
      {InboxKey::kDecrypt, {"d"}, OnBoth("Actions", "d", "decrypt", "decrypt paste")},
      {InboxKey::kRefresh, {"r", "R", "ctrl+r"}, OnBoth("Actions", "r", "refresh")},
      {InboxKey::kMute, {"m"}, OnBoth("Actions", "m", "mute")},
      {InboxKey::kSettings, {"s"}, OnBoth("Actions", "s", "settings")},
      {InboxKey::kUnlock, {"u"}, InPanel("Actions", "u", "unlock key")},
      {InboxKey::kQuit, {"q", "ctrl+c"}, OnBoth("Actions", "q", "quit")},
      {InboxKey::kFilter, {"/"}, OnBoth("Navigation", "/", "filter", "filter · esc clears")},
      {InboxKey::kHelp, {"?"}, OnLine("?", "help")},
      {InboxKey::kContact, {"i"}, InPanel("Contacts", "i", "contact & key")},
      {InboxKey::kName, {"n"}, InPanel("Contacts", "n", "name sender")},
      {InboxKey::kContacts, {"a"}, InPanel("Contacts", "a", "write to a contact")},
  });
  return keys;
}

// ---- Model ---------------------------------------------------------------------------

inboxModel newInboxModel(std::shared_ptr<Session> session) {
  inboxModel m;
  m.session = std::move(session);
  m.spinner.SetStyle(styles::Accent);
  // Set before Init has fetched anything, so the first view shows the spinner rather than the
  // message for a failed listing.
  m.loading = true;
  m.origin = Origin::Next("inbox");
  // The panel gets this screen's tag, so the origin has to be set first.
  m.contact = newContactPanel(m.session, m.origin.tag);
  m.actions.Items = {
      {"inbox-compose", "compose", U'c', styles::Muted},
      {"inbox-decrypt", "decrypt", U'd', styles::Muted},
      {"inbox-refresh", "refresh", U'r', styles::Muted},
      {"inbox-settings", "settings", U's', styles::Muted},
  };
  return m;
}

void inboxModel::SetSize(int w, int h) {
  width = w;
  height = h;
  list.Select(list.cursor.Index, static_cast<int>(threads.size()), listHeight());
}

// Counts rows as View and renderFooter draw them; a row added there has to be added here. At a
// height of 30 that is not tight, with one note and a banner two rows high, others is 1 + 1 + 2 =
// 4 and the list gets 30 - 10 - 4 = 16.
int inboxModel::listHeight() const {
  // The list gives way to whatever else is shown: the notes under the
  // buttons and the error (up to three lines).
  int others = (contactsNote().empty() ? 0 : 1) + (liveNote.empty() ? 0 : 1);
  if (!err.empty()) others += (Tight(height) ? 0 : 1) + tui::Height(errorBanner());
  if (Tight(height)) return std::max(height - kTightListChrome - others, 1);
  return std::max(height - kListChrome - others, kMinListHeight);
}

// Used both to draw the banner and to measure it in listHeight, so the two cannot disagree.
std::string inboxModel::errorBanner() const {
  return styles::ErrorBanner(err, width, /*fill=*/true, kErrorLines);
}

// Empty when no row is selected, as in an empty list; callers take that as nothing to act on.
std::string inboxModel::selectedSender() const {
  if (list.cursor.Index < 0 || list.cursor.Index >= static_cast<int>(threads.size())) return {};
  return threads[static_cast<size_t>(list.cursor.Index)].SenderHash;
}

// Empty as well while no contacts have been set, so a missing snapshot is not reported as a broken
// one.
std::string inboxModel::contactsNote() const {
  if (contacts == nullptr || !contacts->broken()) return {};
  return "names and key pins are off: " + StripControlOneLine(contacts->broken()->Message());
}

// The requests do not wait for one another: the list can appear before the account or the key
// state is known.
tui::Cmd inboxModel::Init() {
  return tui::Batch(spinner.Start(), fetch(), fetchAccount(), readKeyState());
}

tui::Cmd inboxModel::readKeyState() const {
  return [session = session]() -> tui::Msg {
    crypto::Keyring& keys = session->Keys();
    return inboxKeyStateMsg{keys.IsUnlocked(), keys.UsesAgent(), keys.Fingerprint()};
  };
}

tui::Cmd inboxModel::fetch() const {
  return [session = session, o = origin.tag]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kListTimeout);
    // Asked without a version: the user wants the listing. Its version is
    // kept for the background listings that follow.
    auto r = session->Client().ListThreadsIfChanged(ctx, "");
    if (!r) return errMsg{r.error(), o};
    // An answer without a listing cannot be used here, as no version was sent for it to be
    // unchanged from. It becomes an error instead of being dereferenced.
    if (!r->Value) return errMsg{Error("the service answered a plain listing with no listing"), o};
    return threadsLoadedMsg{*std::move(r->Value), std::move(r->ETag)};
  };
}

tui::Cmd inboxModel::fetchAccount() const {
  return [session = session]() -> tui::Msg {
    const Context ctx = Context::Background().WithTimeout(kAccountTimeout);
    auto r = session->Client().AccountPgpKey(ctx);
    // The list does not need the account's key, so a failed lookup answers with an empty status
    // instead of an error that would raise the banner.
    if (!r) return statusMsg{};
    return accountLoadedMsg{std::move(r->Key)};
  };
}

// Asks for the opposite of the state shown. The row itself changes when muteDoneMsg comes back.
tui::Cmd inboxModel::muteSelected() const {
  if (list.cursor.Index < 0 || list.cursor.Index >= static_cast<int>(threads.size())) return {};
  const api::ThreadSummary& t = threads[static_cast<size_t>(list.cursor.Index)];
  return muteCmd(session, t.SenderHash, !t.IsMuted, origin.tag);
}

// Returns whether the listing was taken. It is compared with listing, not with the filtered rows,
// and pair by pair, so the same threads in another order count as a change. Before the first
// listing it is taken even if empty, because listed is still false. An unchanged one leaves the
// status and the error as they are.
bool inboxModel::takeRefreshed(const api::ThreadsResponse& resp) {
  if (listed && resp.HasClaimedKey == claimed &&
      std::equal(listing.begin(), listing.end(), resp.Threads.begin(), resp.Threads.end(),
                 sameThread)) {
    return false;
  }
  takeListing(resp);
  return true;
}

void inboxModel::takeListing(const api::ThreadsResponse& resp) {
  // The selection stays on its sender (or goes to the thread just left),
  // wherever the listing puts it; a sender that is gone leaves the row number.
  const std::string selected = keepSender.empty() ? selectedSender() : keepSender;
  keepSender.clear();
  listed = true;
  claimed = resp.HasClaimedKey;
  listing = resp.Threads;
  err.clear();
  // A notice the listing must not replace (a send) stays.
  const bool keep = std::exchange(keepStatus, false);
  // applyFilter writes the thread count over the status, so the notice is copied first and put
  // back afterwards. The exchange has already spent the flag: the next listing shows its count
  // again.
  const std::string kept = status;
  applyFilter(selected);
  if (keep) status = kept;
}

// One match is enough: the start of the hash, the contact's name, or the start of the time as the
// row shows it, so "3h" finds "3h ago". The prefix tests lower the thread's side alone and rely on
// Query giving lower-case text.
bool inboxModel::passes(const api::ThreadSummary& t) const {
  if (!filter.Active()) return true;
  if (HasPrefix(ToLowerASCII(t.SenderHash), filter.Query())) return true;
  if (contacts != nullptr && filter.Matches(contacts->Name(t.SenderHash))) return true;
  return HasPrefix(ToLowerASCII(relativeTime(t.LastMessageAt, clock())), filter.Query());
}

// Rebuilds the rows from listing and selects `sender` again. With a filter in force the status
// reads like "3 of 12 threads", otherwise "12 threads".
void inboxModel::applyFilter(const std::string& sender) {
  threads.clear();
  for (const api::ThreadSummary& t : listing) {
    if (passes(t)) threads.push_back(t);
  }
  status = filter.Active() ? std::to_string(threads.size()) + " of " +
                                 std::to_string(listing.size()) + " threads"
                           : std::to_string(threads.size()) + " threads";
  // The fallback when `sender` is empty or filtered out: the same row number, which Select gets
  // together with the new count.
  int target = list.cursor.Index;
  for (size_t i = 0; i < threads.size() && !sender.empty(); ++i) {
    if (threads[i].SenderHash == sender) {
      target = static_cast<int>(i);
      break;
    }
  }
  list.Select(target, static_cast<int>(threads.size()), listHeight());
}

// Being const, it can fetch but not touch the loading state. handleKey therefore catches
// "inbox-refresh" earlier and calls refresh.
tui::Cmd inboxModel::activateAction(const std::string& id) const {
  if (id == "inbox-compose") return navigateCmd(ScreenCompose);
  if (id == "inbox-decrypt") return navigateCmd(ScreenDecrypt);
  if (id == "inbox-refresh") return fetch();
  if (id == "inbox-settings") return navigateCmd(ScreenSettings);
  return {};
}

tui::Cmd inboxModel::Update(const tui::Msg& msg) {
  tui::Cmd cmd = update(msg);
  // An error, a note or the help panel may have taken rows from the list:
  // the selection stays in view.
  list.Select(list.cursor.Index, static_cast<int>(threads.size()), listHeight());
  return cmd;
}

tui::Cmd inboxModel::update(const tui::Msg& msg) {
  // Counted before anything changes; the branches that rebuild the rows return before it is used.
  const int count = static_cast<int>(threads.size());
  if (const auto* m = std::any_cast<threadsLoadedMsg>(&msg)) {
    loading = false;
    takeListing(m->resp);
    return {};
  }
  // A background listing leaves loading alone, since a fetch the user asked for may still be
  // running.
  if (const auto* m = std::any_cast<threadsRefreshedMsg>(&msg)) {
    takeRefreshed(m->resp);
    return {};
  }
  if (const auto* m = std::any_cast<muteDoneMsg>(&msg)) {
    // Both vectors hold their own copies of a thread. With the rows alone changed, the next
    // applyFilter would bring the old mark back from listing.
    for (auto* rows : {&threads, &listing}) {
      for (api::ThreadSummary& t : *rows) {
        if (t.SenderHash == m->senderHash) t.IsMuted = m->muted;
      }
    }
    status = m->muted ? "muted thread" : "unmuted thread";
    return {};
  }
  // A result that holds a value means the message was dealt with, even if the command inside is
  // empty; no value lets the checks below go on.
  if (std::optional<tui::Cmd> cmd = takeSenderScreenNews(*this, msg)) return *std::move(cmd);
  if (const auto* m = std::any_cast<inboxKeyStateMsg>(&msg)) {
    keyUnlocked = m->unlocked;
    keyAgent = m->agent;
    keyFingerprint = m->fingerprint;
    return {};
  }
  if (const auto* m = std::any_cast<accountLoadedMsg>(&msg)) {
    // The session is told even when the account has no key; the header's fingerprint is set if
    // there is one.
    session->SetAccount(m->key);
    if (m->key) {
      fpShort = StripControlOneLine(crypto::ShortFingerprint(m->key->Fingerprint));
      accountFingerprint = m->key->Fingerprint;
    }
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    // Mouse messages are handled before the filter's field sees anything, so rows can be clicked
    // while a filter is being typed. An open of 0 or more is an index into threads.
    if (const ListPane::Result r = list.Mouse(*mouse, count, listHeight()); r.handled) {
      if (r.open >= 0) return openThreadCmd(threads[static_cast<size_t>(r.open)].SenderHash);
      return {};
    }
    if (!mouse->IsClick()) return {};
    if (tui::zone::InBounds("inbox-compose", *mouse)) return navigateCmd(ScreenCompose);
    if (tui::zone::InBounds("inbox-decrypt", *mouse)) return navigateCmd(ScreenDecrypt);
    if (tui::zone::InBounds("inbox-settings", *mouse)) return navigateCmd(ScreenSettings);
    if (tui::zone::InBounds("inbox-refresh", *mouse)) return refresh();
    return {};
  }
  // Spinner ticks are let through to the end of this method, or the spinner would stop while the
  // user types during a load.
  if (filter.Editing() && std::any_cast<tui::SpinnerTickMsg>(&msg) == nullptr) {
    // The filter's field has the keyboard: every key types.
    tui::Cmd cmd;
    // Read first, because applyFilter needs the sender that was selected under the old filter.
    const std::string sender = selectedSender();
    const auto* key = std::any_cast<tui::KeyMsg>(&msg);
    const bool changed = key != nullptr ? filter.Key(*key, cmd) : filter.Update(msg, cmd);
    // A key applies the filter even when the text stayed the same, as it may have closed the
    // field. Other messages do so on a change alone, so they do not reset the status for nothing.
    if (changed || key != nullptr) applyFilter(sender);
    return cmd;
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) return handleKey(*key);
  return spinner.Update(msg, loading);
}

// The order of the checks decides who gets a key: the filter, "esc" and help come first and so
// work while the button row has the focus, then the row itself, then the key table, and what
// remains goes to the list.
tui::Cmd inboxModel::handleKey(const tui::KeyMsg& key) {
  const std::optional<InboxKey> act = InboxKeys().Find(key.key);
  if (act == InboxKey::kFilter) {
    showHelp = false;
    return filter.Open();
  }
  // Without an active filter "esc" is not taken here and goes on to the button row and the list.
  if (key.key == "esc" && filter.Active()) {
    const std::string sender = selectedSender();
    filter.Clear();
    applyFilter(sender);
    return {};
  }
  if (act == InboxKey::kHelp) {
    showHelp = !showHelp;
    return {};
  }
  if (auto r = actions.HandleKey(key); r.handled) {
    if (r.id == "inbox-refresh") return refresh();
    return activateAction(r.id);
  }
  const std::string sender = selectedSender();
  // A key the table does not know is treated as a list key, so the pane decides whether it means
  // anything.
  switch (act.value_or(InboxKey::kList)) {
    case InboxKey::kCompose:
      return navigateCmd(ScreenCompose);
    case InboxKey::kDecrypt:
      return navigateCmd(ScreenDecrypt);
    case InboxKey::kSettings:
      return navigateCmd(ScreenSettings);
    case InboxKey::kUnlock:
      return navigateCmd(ScreenUnlock);
    case InboxKey::kMute:
      return muteSelected();
    case InboxKey::kContacts:
      return navigateCmd(ScreenContacts);
    case InboxKey::kContact:
      return sender.empty() ? tui::Cmd() : contact.ShowContact(sender);
    case InboxKey::kName:
      if (sender.empty()) return {};
      // The editor is given the sender's present name, or an empty one when no contacts are set.
      return contact.EditName(sender, contacts != nullptr ? contacts->Name(sender) : "");
    case InboxKey::kRefresh:
      return refresh();
    case InboxKey::kQuit:
      return tui::Quit();
    case InboxKey::kHelp:
    case InboxKey::kFilter:
    case InboxKey::kActions:
    case InboxKey::kInfo:
    case InboxKey::kList:
      break;
  }
  const int count = static_cast<int>(threads.size());
  const ListPane::Result r = list.Key(key, count, listHeight());
  if (r.open >= 0) return openThreadCmd(threads[static_cast<size_t>(r.open)].SenderHash);
  return {};
}

// The old rows stay visible during the fetch, because renderList shows its loading text when there
// are no rows.
tui::Cmd inboxModel::refresh() {
  loading = true;
  err.clear();
  return tui::Batch(fetch(), spinner.Start());
}

// ---- View ------------------------------------------------------------------------------

std::string inboxModel::keyWarning() const {
  // Says nothing until the key is unlocked and both fingerprints are known, so an answer that has
  // not arrived yet is not shown as a mismatch.
  if (!keyUnlocked || accountFingerprint.empty() || keyFingerprint.empty()) return {};
  // Separators are removed on both sides, so the same fingerprint printed in two ways still
  // matches.
  if (fingerprintMatches(crypto::FingerprintWithoutSeparators(accountFingerprint),
                         crypto::FingerprintWithoutSeparators(keyFingerprint))) {
    return {};
  }
  return styles::Warn.Render(
      tui::Truncate("this key is not the account's key " +
                        StripControlOneLine(crypto::ShortFingerprint(accountFingerprint)) +
                        "; messages to the account will not decrypt",
                    width));
}

std::string inboxModel::renderHeader() const {
  const std::string left = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  inbox");
  std::vector<std::string> items;
  if (!fpShort.empty()) {
    items.push_back(styles::BarLabel.Render("fp") + " " + styles::BarText.Render(fpShort));
  }
  if (!keyUnlocked) {
    items.push_back(styles::Error.Render("key\u25cb"));
  } else if (keyAgent) {
    items.push_back(styles::Accent.Render("gpg\u25cf"));
  } else {
    items.push_back(styles::Accent.Render("key\u25cf"));
  }
  if (loading) items.push_back(spinner.View());
  const std::string right = joinStatus(items);
  // Pushes the right part to the edge: at width 80, with a left part of 12 and a right part of 20
  // columns, the gap is 80 - 12 - 20 - 2 = 46. At least one space stays on a narrow terminal.
  const int gap = std::max(width - tui::Width(left) - tui::Width(right) - 2, 1);
  return left + std::string(static_cast<size_t>(gap), ' ') + right;
}

std::string inboxModel::renderRow(int i, bool selected) const {
  const api::ThreadSummary& t = threads[static_cast<size_t>(i)];
  const std::string name =
      contacts != nullptr ? StripControlOneLine(contacts->Name(t.SenderHash)) : std::string();
  std::string left = name.empty() ? "Sender  " + shortSender(t.SenderHash)
                                  : name + "  " + shortSender(t.SenderHash);
  if (const std::string marks = contactMarks(contacts.get(), t.SenderHash); !marks.empty()) {
    left += "  " + marks;
  }
  if (t.UnreadCount >= 1) left += "  \u25cf" + std::to_string(t.UnreadCount);
  if (t.IsMuted) left += "  muted";
  const std::string right = relativeTime(t.LastMessageAt, clock()) + "  \u00b7  " +
                            std::to_string(t.MessageCount) + " msgs";
  const std::string marker = selected ? "\u25b8 " : "  ";
  tui::Style style = selected ? styles::ListRowSelected : styles::ListRow;
  if (t.UnreadCount > 0) style = style.Foreground(styles::ColorInfo);

  const int rowWidth = styles::PanelContentWidth(width);
  const int available = styles::ListRowContentWidth(width) - tui::Width(marker);
  const int rightWidth = tui::Width(right);
  int gap = available - tui::Width(left) - rightWidth;
  // Cuts the left part so that the time and count stay readable. With 60 columns available, 20 on
  // the right and 50 on the left, the limit is 39: 38 characters and the ellipsis, then a gap of
  // 1. The limit counts characters, not columns, so wide ones can still overflow; the cut further
  // down catches that.
  if (gap < 1) {
    const size_t limit = static_cast<size_t>(std::max(available - rightWidth - 1, kMinLeftRunes));
    if (RuneCount(left) > limit) left = FirstRunes(left, limit - 1) + "\u2026";
    gap = std::max(available - tui::Width(left) - rightWidth, 1);
  }
  std::string line = marker + left + std::string(static_cast<size_t>(gap), ' ') + right;
  // Where even the shortest left part leaves no room for the right one, the
  // row is cut rather than wrapped: a thread always takes one row.
  if (const int inside = rowWidth - styles::ListRow.GetHorizontalPadding();
      tui::Width(line) > inside) {
    line = tui::Truncate(line, inside);
  }
  return style.Width(rowWidth).MaxWidth(rowWidth).Render(line);
}

// The order of the cases matters. Loading comes first, then a listing that failed, and after that
// the claimed mark can be believed, since it is set by a listing.
std::string inboxModel::renderList() const {
  const int panelWidth = width < 12 ? width : width - 2;
  const tui::Style panel = Tight(height) ? styles::Panel.Padding(0, 2) : styles::Panel;
  // As tall as the panel of rows would be: the rows and the padding.
  const tui::Style fixed =
      panel.Width(panelWidth).Height(listHeight() + panel.GetVerticalPadding());
  if (loading && threads.empty()) {
    return fixed.Render(spinner.View() + styles::Muted.Render(" loading threads\u2026"));
  }
  // Nothing is known of the account until a listing succeeds: a failed one
  // names its own cause in the banner below, not a missing key.
  if (!listed) {
    return fixed.Render(styles::Warn.Render("The threads could not be listed (see below).") + "\n" +
                        styles::Muted.Render("Press r to try again."));
  }
  if (!claimed) {
    return fixed.Render(
        styles::Warn.Render("No claimed PGP key on this account.") + "\n" +
        styles::Muted.Render("Claim a key on the website Account page before reading messages.") +
        "\n" + styles::Muted.Render("Or ") + styles::HelpKey.Render("press u") +
        styles::Muted.Render(" to make a key here and claim it."));
  }
  if (threads.empty()) {
    return fixed.Render(styles::Muted.Render("Inbox empty. Compose with ") +
                        styles::HelpKey.Render("c") + styles::Muted.Render("."));
  }
  return panel.Width(panelWidth)
      .Render(list.View(static_cast<int>(threads.size()), listHeight(),
                        [this](int i, bool selected) { return renderRow(i, selected); }));
}

std::string inboxModel::renderFooter() const {
  const std::string help = styles::HelpBar.MaxWidth(width).Render(
      contact.Open() ? contact.Help() : InboxKeys().HelpLine());
  // The status line holds the filter while it is typed or in force.
  std::string statusLine = styles::Muted.Render(tui::Truncate(status, width));
  if (filter.Editing() || filter.Active()) {
    // The field gets half the width, and the whole line is then cut so that field and status stay
    // on one row.
    statusLine = tui::Truncate(filter.View(width / 2) + "  " + styles::Muted.Render(status), width);
  }
  std::vector<std::string> lines = {tui::Style().MaxWidth(width).Render(actions.View()), help,
                                    statusLine};
  // Each note is cut to the width because listHeight counts exactly one row for it; a wrapped note
  // would push the view past the screen.
  if (const std::string note = contactsNote(); !note.empty()) {
    lines.push_back(styles::Warn.Render(tui::Truncate(note, width)));
  }
  if (!liveNote.empty()) lines.push_back(styles::Muted.Render(tui::Truncate(liveNote, width)));
  return tui::JoinVertical(tui::kLeft, lines);
}

std::string inboxModel::helpView() const {
  // In the list's place: as tall as the list's panel, losing its padding
  // where it would be taller.
  const int rows = listHeight() + (Tight(height) ? 2 : styles::Panel.GetVerticalFrameSize());
  std::string padded = styles::Panel.Width(width - 2).Render(InboxKeys().Panel());
  // The padded panel is tried first and kept if it fits; the second rendering gives up the
  // vertical padding to save rows.
  if (tui::Height(padded) <= rows) return padded;
  return styles::Panel.Padding(0, 2).Width(width - 2).Render(InboxKeys().Panel());
}

std::string inboxModel::View() const {
  // A warning about the key takes the blank row under the header.
  std::vector<std::string> blocks = {renderHeader(), keyWarning()};
  // An open contact panel goes before the help, and the help before the list. The empty snapshot
  // stands in while no contacts are set, as the panel's View takes a snapshot rather than a
  // pointer.
  if (contact.Open()) {
    static const ContactsSnapshot kNone;
    blocks.push_back(contact.View(contacts != nullptr ? *contacts : kNone, width));
  } else if (showHelp) {
    blocks.push_back(helpView());
  } else {
    blocks.push_back(renderList());
  }
  const bool tight = Tight(height);
  if (!err.empty()) {
    // This blank row is the extra one that listHeight adds for an error on a terminal that is not
    // tight; the two conditions have to stay the same.
    if (!tight) blocks.emplace_back();
    blocks.push_back(errorBanner());
  }
  if (!tight) blocks.emplace_back();
  blocks.push_back(renderFooter());
  return tui::JoinVertical(tui::kLeft, blocks);
}

}  // namespace zelvo::ui
