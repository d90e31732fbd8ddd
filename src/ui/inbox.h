// The inbox: the account's threads, one per sender, with unread counts, mute
// state, the age of the last message and the message count; the hub from which
// the user opens a thread, composes, decrypts a paste, refreshes, mutes a
// sender, opens the settings or unlocks the key.
//
//   inboxModel m = newInboxModel(session);
//   m.SetSize(80, 24);
//   tui::Cmd c = m.Init();   // spinner, thread listing, account key lookup
//
// Every text that came from the service is cleaned of control characters
// before it is drawn. Requests carry the screen's origin, so an error of a
// screen left behind is not shown here.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "api/types.h"
#include "tui/msg.h"
#include "tui/widgets/spinner.h"
#include "ui/actions.h"
#include "ui/clock.h"
#include "ui/contact_book.h"
#include "ui/contact_panel.h"
#include "ui/key_map.h"
#include "ui/list_filter.h"
#include "ui/list_pane.h"
#include "ui/msgs.h"
#include "ui/nav.h"
#include "ui/origin.h"
#include "ui/session.h"
#include "util/time.h"

namespace zelvo::ui {

// What the inbox's keys do.
enum class InboxKey {
  kHelp,
  kList,
  kActions,
  kInfo,
  kCompose,
  kDecrypt,
  kRefresh,
  kMute,
  kSettings,
  kUnlock,
  kQuit,
  kContact,
  kName,
  kContacts,
  kFilter
};
// The inbox's keys and their help.
const KeyMap<InboxKey>& InboxKeys();

// The keyring's state for the header, read off the interface thread: the
// keyring's lock is held during a key unlock or a gpg run, which no frame may
// wait for.
struct inboxKeyStateMsg {
  bool unlocked = false;
  bool agent = false;
  std::string fingerprint = {};  // the key in use (a GnuPG key may be named by its ID)
};

struct inboxModel {
  std::shared_ptr<Session> session;
  Origin origin;  // carried by this screen's requests
  tui::Spinner spinner;
  ListPane list{"thread"};  // row i is the mouse zone "thread-<i>"
  // The threads shown: those of the last listing (`listing`) that the "/"
  // filter lets through, in the listing's order.
  std::vector<api::ThreadSummary> threads;
  std::vector<api::ThreadSummary> listing;
  ListFilter filter;
  // The sender whose thread the user just left: selected once the first
  // listing arrives (set by the root model).
  std::string keepSender;
  bool listed = false;  // a listing succeeded: `claimed` and `threads` are the service's
  bool claimed = false;
  bool loading = false;
  std::string err;     // error line; empty when none
  std::string status;  // status line; empty when none
  // The status is news from the screen left (a send): the first listing
  // keeps it rather than count the threads.
  bool keepStatus = false;
  int width = 0;
  int height = 0;
  bool showHelp = false;
  std::string fpShort;             // short fingerprint of the account key; empty until known
  std::string accountFingerprint;  // the account key's, whole; empty until known
  std::string keyFingerprint;      // the keyring's key, as last read
  ActionBar actions;
  Clock clock = SystemClock();  // "now" for the ages of the threads
  bool keyUnlocked = false;     // the keyring's state as last read (inboxKeyStateMsg)
  bool keyAgent = false;
  // A muted line about background listings that keep failing; empty when
  // none. Set by the root model, which runs them.
  std::string liveNote;
  // Names and key marks of the senders (set by the root model), and the
  // contact view or name field over the list ("i", "n").
  ContactsPtr contacts;
  contactPanel contact;

  // A new terminal size; the selected thread stays in view.
  void SetSize(int w, int h);
  // The spinner's first tick, the thread listing, the account key lookup and
  // the keyring's state.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Rows of the list that fit: max(height − 10, 3), one less while the
  // contacts file is broken (a line says so).
  int listHeight() const;
  // The sender hash of the selected row; empty when none.
  std::string selectedSender() const;
  // A listing fetched in the background. When it differs from the rows shown
  // it replaces them as a listing would (err cleared, status set), but
  // without the spinner, and the cursor stays on the same sender where it is
  // still listed. Returns whether anything changed.
  bool takeRefreshed(const api::ThreadsResponse& resp);

  // ---- Commands ----
  // ListThreads (20 s) → threadsLoadedMsg or errMsg.
  tui::Cmd fetch() const;
  // A listing the user asked for: the spinner turns until it is answered.
  tui::Cmd refresh();
  // AccountPgpKey (15 s) → accountLoadedMsg, or an empty statusMsg on failure.
  tui::Cmd fetchAccount() const;
  // Mute (15 s) of the selected thread, asking for the opposite of its state.
  tui::Cmd muteSelected() const;
  // The command of an action button; none for an unknown or empty id.
  tui::Cmd activateAction(const std::string& id) const;
  // The keyring's state → inboxKeyStateMsg.
  tui::Cmd readKeyState() const;

  // ---- Drawing ----
  std::string renderHeader() const;
  std::string renderList() const;
  std::string renderRow(int i, bool selected) const;
  tui::Cmd handleKey(const tui::KeyMsg& key);
  tui::Cmd update(const tui::Msg& msg);
  std::string errorBanner() const;
  // The line under the header when the key in use is not the account's
  // claimed key (nothing sent to the account would decrypt); else empty.
  std::string keyWarning() const;
  // Takes a listing as the rows shown, the selection kept on its sender.
  void takeListing(const api::ThreadsResponse& resp);
  // The rows shown made anew from the listing and the filter; the selection
  // stays on `sender` where it is shown.
  void applyFilter(const std::string& sender);
  // Whether the filter lets a thread through: its name, the start of its
  // sender hash, or its date as shown.
  bool passes(const api::ThreadSummary& t) const;
  std::string renderFooter() const;
  std::string helpView() const;
  // The line about a contacts file that cannot be read; empty when none.
  std::string contactsNote() const;
};

// A fresh inbox: loading, spinner set, the four action buttons.
inboxModel newInboxModel(std::shared_ptr<Session> session);

// Yields openThreadMsg for the sender.
tui::Cmd openThreadCmd(std::string senderHash);

// Mute (15 s) of a sender's thread (`want` true) or unmute → muteDoneMsg with
// the sender and `want`, or errMsg with `origin`. The inbox and the thread
// screen both use it.
tui::Cmd muteCmd(std::shared_ptr<Session> session, std::string senderHash, bool want,
                 std::string origin);

// A sender hash as shown: whole when at most 12 bytes, else its first 8
// bytes, "…" and its last 4 bytes; cleaned of control characters.
std::string shortSender(std::string_view senderHash);

// How long ago `t` was at `now`: "" for the zero time, "just now" under a
// minute (and for the future), "5m ago", "47h ago", then the local date
// ("Mar 7").
std::string relativeTime(const Time& t, std::chrono::system_clock::time_point now);

// Local date as "Mar 7"; with time of day as "Mar 7 09:05".
std::string monthDay(const Time& t);
std::string monthDayTime(const Time& t);

// Status items joined by " · " in the BarText style.
std::string joinStatus(const std::vector<std::string>& parts);

}  // namespace zelvo::ui
