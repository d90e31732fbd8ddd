// The message screen: fetches one message's ciphertext, decrypts it with the
// session's keyring, lays the plaintext out as Markdown and shows it in a
// scrollable viewport; copies it, replies, or goes back to the thread.
//
//   messageModel m = newMessageModel(session, id, senderHash);
//   m.SetSize(80, 24);
//   tui::Cmd c = m.Init();   // spinner, then fetch + decrypt + render in the background
//
// A message comes from another person, so its Markdown is laid out off the
// interface thread: the load command renders at the current width, and after
// a resize a render command (tagged with a generation) lays it out again while
// the old text stays on screen; results of older generations are dropped. Text
// the parser could not handle in bounded time and memory is shown as plain
// text under one muted line.
//
// While a message is shown, mouse reporting is off so the terminal's own
// selection works; every way out turns it back on and drops the plaintext.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "markdown/bounds.h"
#include "tui/msg.h"
#include "tui/widgets/spinner.h"
#include "tui/widgets/viewport.h"
#include "ui/actions.h"
#include "ui/contact_book.h"
#include "ui/key_map.h"
#include "ui/list_filter.h"
#include "ui/nav.h"
#include "ui/origin.h"
#include "ui/session.h"

namespace zelvo::ui {

// What the message screen's keys do.
enum class MessageKey {
  kOther,
  kDown,
  kUp,
  kTop,
  kBottom,
  kPageUp,
  kPageDown,
  kCopy,
  kActions,
  kBack,
  kReply,
  kUnlock,
  kQuit,
  kSearch,
  kNextMatch,
  kPrevMatch
};
// The message screen's keys and their help.
const KeyMap<MessageKey>& MessageKeys();

// The error of a load with a locked key.
inline constexpr std::string_view kMessageLocked = "secret key is locked \u2014 press u to unlock";
// The muted line above a message shown as plain text.
inline constexpr std::string_view kShownWithoutFormatting = "Shown without formatting.";

struct messageModel {
  std::shared_ptr<Session> session;
  tui::Spinner spinner;
  tui::Viewport viewport;
  ListKeys keys;
  std::string id;
  std::string senderHash;
  ContactsPtr contacts;   // the sender's name for the header (set by the root model)
  std::string plaintext;  // empty until loaded; wiped when the screen is left
  bool loading = false;
  std::string err;     // error text; empty when none
  std::string copied;  // what the last copy did; empty when none
  int width = 0;
  int height = 0;
  bool ready = false;  // loaded and put into the viewport
  ActionBar actions;

  // Requested when the screen is left: ends the load's gpg run.
  std::stop_source work;
  Origin origin;              // of the load this screen waits for
  uint64_t renderGen = 0;     // the latest render started
  int shownWidth = 0;         // wrap width of the text in the viewport
  bool formatted = true;      // the text in the viewport is Markdown, not plain text
  bool renderWanted = false;  // the size changed: lay the text out again

  // "/" searches the text shown: every match is lit, "n"/"N" go to the next
  // and the previous, and the buttons' row counts them.
  ListFilter search;
  std::string laidOut;  // the text as laid out, before the matches are lit; wiped on leaving
  struct Match {
    int line = 0;
    size_t at = 0;  // byte offset in the line's text without styles
  };
  std::vector<Match> matches;
  int currentMatch = -1;  // index into matches; -1 when none

  // Stores the size and sizes the viewport; a new wrap width asks for a new
  // layout, which the next update starts in the background.
  void SetSize(int w, int h);
  // The spinner's first tick and load().
  tui::Cmd Init();
  tui::Cmd Update(const tui::Msg& msg);
  std::string View() const;

  // Columns the text is wrapped to: the viewport's width less 2.
  int wrapWidth() const;
  // Puts `text` (the layout) in the viewport with the search's matches lit;
  // the scroll position is kept.
  void showText(const std::string& text);
  // Finds the matches anew and, with `jump`, goes to the first one at or
  // under the top row.
  void applySearch(bool jump);
  // Scrolls so match `i` is in view and makes it the current one.
  void goToMatch(int i);

  // Unlocked key → GetMessage (30 s) → Decrypt → layout at wrapWidth():
  // messageLoadedMsg, or errMsg.
  tui::Cmd load() const;

 private:
  tui::Cmd update(const tui::Msg& msg);
  tui::Cmd startRender();
  // Wipes and drops the plaintext and its layout, then returns the batch of
  // "mouse back on" and `cmd`.
  tui::Cmd leave(tui::Cmd cmd);
};

// A fresh message screen: loading, an 80×20 viewport, the three buttons.
messageModel newMessageModel(std::shared_ptr<Session> session, std::string id,
                             std::string senderHash);

// `text` laid out for a viewport: Markdown wrapped to `wrap` columns without
// trailing line breaks, or, for a text beyond the parser's bounds, the muted
// note and the plain text.
markdown::Rendered renderMarkdown(std::string_view text, int wrap);

}  // namespace zelvo::ui
