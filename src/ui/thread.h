// The thread screen: the messages one sender (known by a sender hash) has sent
// to the account, each with its time, a read or unread mark and its size;
// opens a message, replies, refreshes, mutes or unmutes the sender, or goes
// back to the inbox.
//
//   threadModel m = newThreadModel(session, senderHash);
//   m.SetSize(80, 24);
//   tui::Cmd c = m.Init();   // spinner and listing
//
// The listing lands on the first unread message, or the last one when all
// are read. Answers for another sender (a late listing or mute of a thread
// left behind) are dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/types.h"
#include "tui/msg.h"
#include "tui/widgets/spinner.h"
#include "ui/actions.h"
#include "ui/contact_book.h"
#include "ui/contact_panel.h"
#include "ui/key_map.h"
#include "ui/list_filter.h"
#include "ui/list_pane.h"
#include "ui/nav.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the thread screen's keys do ("esc" and the other list keys go to the
// list, which leaves on "esc").
enum class ThreadKey {
  kList,
  kActions,
  kBack,
  kReply,
  kRefresh,
  kMute,
  kContact,
  kName,
  kQuit,
  kFilter
};
// The thread screen's keys and their help.
const KeyMap<ThreadKey>& ThreadKeys();

struct threadModel {
  std::shared_ptr<Session> session;
  Origin origin;  // carried by this screen's requests
  tui::Spinner spinner;
  ListPane list{"msg"};    // row i is the mouse zone "msg-<i>"
  std::string senderHash;  // fixed for the model's life
  // The messages shown: those of the last listing (`all`) that the "/"
  // filter lets through (by the date and state shown).
  std::vector<api::MessageSummary> messages;
  std::vector<api::MessageSummary> all;
  ListFilter filter;
  bool muted = false;
  bool loading = false;
  std::string err;  // error line; empty when none
  int width = 0;
  int height = 0;
  ActionBar actions;
  // A muted line about background listings of the inbox that keep failing;
  // empty when none. Set by the root model, which runs them.
  std::string liveNote;
  // The sender's name and key marks (set by the root model), and the contact
  // view or name field over the list ("i", "n").
  ContactsPtr contacts;
  contactPanel contact;
  std::string status;  // what the last contact change did; empty when none
  std::string etag;    // the version of the listing shown, for a quiet fetch

  // A new terminal size; the selected message stays in view.
  void SetSize(int w, int h);
  // The spinner's first tick and the listing.
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Rows of the list that fit: max(height − 10, 3).
  int listHeight() const;

  // ---- Commands ----
  // ListThreadMessages (20 s) → threadLoadedMsg or errMsg.
  tui::Cmd fetch() const;
  // A listing the user asked for: the spinner turns until it is answered.
  tui::Cmd refresh();
  // The same listing in the background → a quiet threadLoadedMsg, or errMsg
  // with kLiveOrigin.
  tui::Cmd fetchQuietly() const;
  // Mute (15 s) asking for the opposite of `muted` → muteDoneMsg or errMsg.
  tui::Cmd mute() const;
  // The command of an action button; none for an unknown or empty id.
  tui::Cmd activateAction(const std::string& id) const;

  std::string renderRow(int i, bool selected) const;
  tui::Cmd handleKey(const tui::KeyMsg& key);
  // The selected message's ID; empty when none.
  std::string selectedID() const;
  // The rows shown made anew from the listing and the filter; the selection
  // stays on `selected` where it is shown, else lands as on opening.
  void applyFilter(const std::string& selected);
  tui::Cmd update(const tui::Msg& msg);
  std::string errorBanner() const;
};

// A fresh thread screen for `senderHash`: loading, the three action buttons.
threadModel newThreadModel(std::shared_ptr<Session> session, std::string senderHash);

// Yields openMessageMsg for a message of the sender's thread.
tui::Cmd openMessageCmd(std::string id, std::string senderHash);
// Yields openReplyMsg: compose a reply to the sender.
tui::Cmd openReplyCmd(std::string senderHash);

}  // namespace zelvo::ui
