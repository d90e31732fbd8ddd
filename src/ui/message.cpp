/*
 * Runs one message's load in the background and shows the result in a viewport that can be
 * scrolled, searched and copied from. Init starts the load; its answer fills plaintext, and each
 * layout goes through showText, which keeps the styled text in laidOut and gives the viewport that
 * text or a version with the matches lit. Update wraps the private update, so a resize noted in
 * renderWanted becomes a render command with the next message. Answers are matched by generation,
 * origin for the load and renderGen for later layouts. Keys and clicks that leave the screen go
 * through leave, which wipes the text.
 */
#include "ui/message.h"

#include <malloc.h>  // malloc_trim
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "tui/layout.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/clipboard.h"
#include "ui/inbox.h"
#include "ui/msgs.h"
#include "ui/screen_fit.h"
#include "ui/styles/error_banner.h"
#include "ui/styles/theme.h"
#include "ui/thread.h"
#include "util/context.h"
#include "util/text.h"

namespace zelvo::ui {

namespace {

// Bounds the fetch alone; the decryption after it gets the stop token instead.
constexpr auto kFetchTimeout = std::chrono::seconds(30);
// The viewport is the inside of the panel it is drawn in (the panel takes 6
// columns and 9 rows with the header, the buttons and the help line).
constexpr int kPanelColumns = 6;
constexpr int kScreenRows = 9;
constexpr int kTightScreenRows = 5;  // no blank rows, no padding in the panel
constexpr int kMinViewportWidth = 20;
constexpr int kMinViewportHeight = 5;

// A layout's number: one still running when another starts is dropped.
uint64_t nextLayout() { return Origin::Next("layout").gen; }

// The bytes are zeroed first, while size() still covers them. explicit_bzero is used because a
// compiler may drop a plain memset on memory that is not read again.
void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
  s.shrink_to_fit();
}

}  // namespace

markdown::Rendered renderMarkdown(std::string_view text, int wrap) {
  // The theme is chosen before the first screen and never changes, so a
  // render command may read it.
  const markdown::Style& style =
      styles::CurrentTheme() == styles::Theme::kPaper ? markdown::Light() : markdown::Dark();
  markdown::Rendered r =
      markdown::RenderBounded(text, {.width = wrap, .profile = std::nullopt, .style = &style});
  while (!r.text.empty() && r.text.back() == '\n') r.text.pop_back();
  // The note becomes part of the laid-out text, so it scrolls with the message and a search covers
  // it; copying takes plaintext and leaves it out.
  if (!r.formatted) {
    r.text = styles::Muted.Render(std::string(kShownWithoutFormatting)) + "\n\n" + r.text;
  }
  // The parse tree and the layout's buffers are freed by now; give their
  // pages back rather than keep the peak for as long as the program runs.
  ::malloc_trim(0);
  return r;
}

const KeyMap<MessageKey>& MessageKeys() {
  // This table is asked last: an open search field, esc during an active search and the button row
  // get a key first, so they can shadow a binding made here.
  static const KeyMap<MessageKey> keys({
      {MessageKey::kDown, {"j", "down"}, OnLine("j/k", "scroll")},
      {MessageKey::kUp, {"k", "up"}, Unlisted()},
      {MessageKey::kTop, {"g", "home"}, Unlisted()},
      {MessageKey::kBottom, {"G", "end"}, Unlisted()},
      {MessageKey::kPageUp, {"pgup", "ctrl+u"}, Unlisted()},
      {MessageKey::kPageDown, {"pgdown", "ctrl+d"}, Unlisted()},
      {MessageKey::kCopy, {"y", "ctrl+y"}, OnLine("y", "copy")},
      {MessageKey::kActions, {"tab", "shift+tab"}, OnLine("tab", "actions")},
      {MessageKey::kBack, {"b", "h", "q", "esc", "left", "backspace"}, OnLine("b/esc", "back")},
      {MessageKey::kReply, {"r"}, OnLine("r", "reply")},
      {MessageKey::kUnlock, {"u"}, OnLine("u", "unlock")},
      {MessageKey::kSearch, {"/"}, OnLine("/", "search")},
      {MessageKey::kNextMatch, {"n"}, Unlisted()},
      {MessageKey::kPrevMatch, {"N"}, Unlisted()},
      {MessageKey::kQuit, {"ctrl+c"}, Unlisted()},
  });
  return keys;
}

messageModel newMessageModel(std::shared_ptr<Session> session, std::string id,
                             std::string senderHash) {
  messageModel m;
  m.session = std::move(session);
  m.spinner.SetStyle(styles::Accent);
  m.viewport = tui::Viewport(80, 20);
  m.keys = DefaultListKeys();
  m.id = std::move(id);
  m.senderHash = std::move(senderHash);
  // Set here and not in Init: update accepts a messageLoadedMsg only while this is true.
  m.loading = true;
  // update compares these ids for clicks and for button presses alike, so a renamed id has to
  // change there too.
  m.actions.Items = {
      {"msg-copy", "copy", U'y', styles::Muted},
      {"msg-back", "back", U'b', styles::Muted},
      {"msg-reply", "reply", U'r', styles::Muted},
  };
  return m;
}

int messageModel::wrapWidth() const { return std::max(viewport.Width() - 2, 1); }

// At 80 by 24 in the roomy form the viewport becomes 74 by 15 and the text wraps at 72; at a width
// of 20 the 14 columns left are raised to 20. A resize before the text has arrived asks for no
// layout, because update compares the widths when it does.
void messageModel::SetSize(int w, int h) {
  width = w;
  height = h;
  viewport.SetWidth(std::max(w - kPanelColumns, kMinViewportWidth));
  viewport.SetHeight(Tight(h) ? std::max(h - kTightScreenRows, 1)
                              : std::max(h - kScreenRows, kMinViewportHeight));
  // The root model drops what SetSize would return, so the layout starts on
  // the next update (the spinner's tick comes within a twelfth of a second).
  if (!plaintext.empty() && wrapWidth() != shownWidth) renderWanted = true;
}

tui::Cmd messageModel::Init() {
  // The new origin has to be set before load() runs, since the command takes a copy of it and its
  // answer is checked against this one.
  origin = Origin::Next("message");
  return tui::Batch(spinner.Start(), load());
}

// The command works on copies because it runs off the interface thread while the model may change.
// The wrap width is therefore the one at the time of the call, and it travels back with the answer
// for comparison.
tui::Cmd messageModel::load() const {
  return [session = session, id = id, wrap = wrapWidth(), o = origin,
          stop = work.get_token()]() -> tui::Msg {
    // Asked before the fetch, so a locked key costs no request.
    if (!session->Keys().IsUnlocked()) return errMsg{Error(std::string(kMessageLocked)), o.tag};
    const Context ctx = Context::Background().WithTimeout(kFetchTimeout);
    auto detail = session->Client().GetMessage(ctx, id);
    if (!detail) return errMsg{detail.error(), o.tag};
    auto plain = session->Keys().Decrypt(detail->Ciphertext, stop);
    if (!plain) return errMsg{plain.error(), o.tag};
    detail->Ciphertext.clear();  // not needed past this point, and large
    markdown::Rendered r = renderMarkdown(*plain, wrap);
    return messageLoadedMsg{
        *std::move(detail), *std::move(plain), std::move(r.text), wrap, r.formatted, o.gen};
  };
}

// Taking a new generation makes a layout that is still running stale. The command owns a copy of
// the plaintext, as the screen may wipe its own meanwhile, and wipes that copy when done; it can
// run only once, for a second run would lay out an empty text.
tui::Cmd messageModel::startRender() {
  renderWanted = false;
  renderGen = nextLayout();
  return [text = plaintext, wrap = wrapWidth(), gen = renderGen]() mutable -> tui::Msg {
    markdown::Rendered r = renderMarkdown(text, wrap);
    wipe(text);
    return messageRenderedMsg{std::move(r.text), wrap, r.formatted, gen};
  };
}

// Update looks at renderWanted and plaintext right after this returns, so both are cleared lest
// the screen being left start another layout. Callers build `cmd` beforehand, so it must not count
// on reading the plaintext from the model later.
tui::Cmd messageModel::leave(tui::Cmd cmd) {
  wipe(plaintext);
  wipe(laidOut);
  matches.clear();
  viewport.SetContent("");
  ready = false;
  renderWanted = false;
  renderGen = nextLayout();  // a layout still running is dropped
  return tui::Batch(tui::EnableMouseCellMotion(), std::move(cmd));
}

tui::Cmd messageModel::Update(const tui::Msg& msg) {
  tui::Cmd cmd = update(msg);
  // Checked after the message is handled, so a width mismatch found when the load arrives starts
  // its layout in the same call.
  if (renderWanted && !plaintext.empty()) return tui::Batch(std::move(cmd), startRender());
  return cmd;
}

tui::Cmd messageModel::update(const tui::Msg& msg) {
  if (const auto* m = std::any_cast<messageLoadedMsg>(&msg)) {
    // loading must still be true as well: a second answer, or one that follows an error of the
    // same load, changes nothing.
    if (!origin.Mine(m->gen) || !loading) return {};
    loading = false;
    err.clear();
    plaintext = m->plaintext;
    ready = true;
    showText(m->rendered);
    shownWidth = m->width;
    formatted = m->formatted;
    // The terminal changed size while the message was on its way.
    if (wrapWidth() != shownWidth) renderWanted = true;
    return tui::DisableMouse();
  }
  if (const auto* m = std::any_cast<messageRenderedMsg>(&msg)) {
    // Without this check a slow layout could replace a newer one or put text back after leave has
    // wiped it.
    if (m->gen != renderGen || plaintext.empty()) return {};
    showText(m->rendered);
    shownWidth = m->width;
    formatted = m->formatted;
    return {};
  }
  if (const auto* m = std::any_cast<errMsg>(&msg)) {
    if (!origin.Mine(*m)) return {};
    loading = false;
    err = StripControl(m->Error());
    return {};
  }
  if (const auto* m = std::any_cast<clipboardCopiedMsg>(&msg)) {
    // Success and failure clear each other's text, so an old outcome never stands beside a new
    // one.
    if (m->err) {
      err = StripControl(m->err->Message());
      copied.clear();
    } else {
      err.clear();
      copied = m->Outcome();
    }
    return {};
  }
  if (const auto* mouse = std::any_cast<tui::MouseMsg>(&msg)) {
    if (mouse->IsClick()) {
      if (tui::zone::InBounds("msg-copy", *mouse)) return copyToClipboardCmd(plaintext);
      if (tui::zone::InBounds("msg-back", *mouse)) return leave(openThreadCmd(senderHash));
      if (tui::zone::InBounds("msg-reply", *mouse)) return leave(openReplyCmd(senderHash));
    }
    return viewport.Update(msg);
  }
  // Spinner ticks pass the field by and reach the spinner below, so typing does not stop its
  // animation.
  if (search.Editing() && std::any_cast<tui::SpinnerTickMsg>(&msg) == nullptr) {
    // The search field has the keyboard: every key types.
    tui::Cmd cmd;
    const auto* key = std::any_cast<tui::KeyMsg>(&msg);
    if (key != nullptr ? search.Key(*key, cmd) : search.Update(msg, cmd)) applySearch(true);
    return cmd;
  }
  if (const auto* key = std::any_cast<tui::KeyMsg>(&msg)) {
    // esc is also a key for going back; with a search active the first press only clears the
    // search and the next one leaves.
    if (key->key == "esc" && search.Active()) {
      search.Clear();
      applySearch(false);
      return {};
    }
    // A key the bar has handled ends here even when it names none of the three buttons, so it does
    // not also act through the table below.
    if (auto r = actions.HandleKey(*key); r.handled) {
      if (r.id == "msg-back") return leave(openThreadCmd(senderHash));
      if (r.id == "msg-copy") return copyToClipboardCmd(plaintext);
      if (r.id == "msg-reply") return leave(openReplyCmd(senderHash));
      return {};
    }
    switch (MessageKeys().Find(key->key).value_or(MessageKey::kOther)) {
      case MessageKey::kTop:
        viewport.GotoTop();
        return {};
      case MessageKey::kBottom:
        viewport.GotoBottom();
        return {};
      case MessageKey::kDown:
        viewport.LineDown(1);
        return {};
      case MessageKey::kUp:
        viewport.LineUp(1);
        return {};
      case MessageKey::kPageUp:
        // Half a window, rounded down: 7 rows at a height of 15.
        if (!viewport.AtTop()) viewport.LineUp(viewport.Height() / 2);
        return {};
      case MessageKey::kPageDown:
        viewport.HalfPageDown();
        return {};
      case MessageKey::kCopy:
        return plaintext.empty() ? tui::Cmd() : copyToClipboardCmd(plaintext);
      case MessageKey::kBack:
        return leave(openThreadCmd(senderHash));
      case MessageKey::kReply:
        return leave(openReplyCmd(senderHash));
      case MessageKey::kUnlock:
        return leave(navigateCmd(ScreenUnlock));
      case MessageKey::kQuit:
        return leave(tui::Quit());
      case MessageKey::kSearch:
        return ready ? search.Open() : tui::Cmd();
      case MessageKey::kNextMatch:
      case MessageKey::kPrevMatch:
        if (!matches.empty()) {
          const int n = static_cast<int>(matches.size());
          // Going back is a step of n - 1, which keeps the sum positive for the modulo. With 5
          // matches, "N" on the first gives (0 + 4) % 5 = 4, the last. The max treats "no current
          // match" as the first.
          const int step = *MessageKeys().Find(key->key) == MessageKey::kNextMatch ? 1 : n - 1;
          goToMatch((std::max(currentMatch, 0) + step) % n);
        }
        return {};
      case MessageKey::kActions:
      case MessageKey::kOther:
        break;
    }
    return viewport.Update(msg);
  }
  if (std::any_cast<tui::SpinnerTickMsg>(&msg) != nullptr) return spinner.Update(msg, loading);
  return viewport.Update(msg);
}

void messageModel::showText(const std::string& text) {
  // applySearch passes laidOut itself; wiping it then would destroy the text about to be shown.
  if (&text != &laidOut) {
    wipe(laidOut);
    laidOut = text;
  }
  const int offset = viewport.YOffset();
  if (!search.Active()) {
    viewport.SetContent(laidOut);
    viewport.SetYOffset(offset);
    return;
  }
  // The lines that hold a match are drawn again without their styles, with
  // every match lit.
  const std::string& q = search.Query();
  std::string lit;
  size_t start = 0;
  int line = 0;
  matches.clear();
  for (;; ++line) {
    const size_t nl = laidOut.find('\n', start);
    const std::string_view row = std::string_view(laidOut).substr(
        start, nl == std::string::npos ? std::string::npos : nl - start);
    const std::string plain = tui::StripAnsi(row);
    // Only ASCII letters are folded, so byte offsets found in `lower` are valid in `plain` too.
    // Matches are sought row by row, and a phrase wrapped over two rows is not found.
    const std::string lower = ToLowerASCII(plain);
    size_t from = 0;
    std::string drawn;
    // Matches do not overlap: in "Banana", "an" is found at 1 and 3 and the rest is "a", while
    // "ana" is found once. The query must not be empty, or the search position would not advance.
    for (size_t at = lower.find(q); at != std::string::npos; at = lower.find(q, at + q.size())) {
      matches.push_back({line, at});
      drawn += plain.substr(from, at - from) +
               styles::Accent.Reverse(true).Render(plain.substr(at, q.size()));
      from = at + q.size();
    }
    // A match always moves `from` past 0, so 0 means none and the row keeps its styles.
    if (from == 0) {
      lit.append(row);
    } else {
      lit += drawn + plain.substr(from);
    }
    if (nl == std::string::npos) break;
    lit += '\n';
    start = nl + 1;
  }
  viewport.SetContent(lit);
  wipe(lit);
  viewport.SetYOffset(offset);
  // A new wrap can leave fewer matches than before. The cast keeps the comparison signed, so -1
  // stays "none" instead of turning into a huge index.
  if (currentMatch >= static_cast<int>(matches.size())) currentMatch = matches.empty() ? -1 : 0;
}

void messageModel::applySearch(bool jump) {
  currentMatch = -1;
  showText(laidOut);
  // showText returns early without a search and leaves the old matches in place, so they are
  // dropped here.
  if (!search.Active()) matches.clear();
  if (!jump || matches.empty()) return;
  int first = 0;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (matches[i].line >= viewport.YOffset()) {
      first = static_cast<int>(i);
      break;
    }
  }
  goToMatch(first);
}

void messageModel::goToMatch(int i) {
  currentMatch = i;
  const int line = matches[static_cast<size_t>(i)].line;
  if (line < viewport.YOffset() || line >= viewport.YOffset() + viewport.Height()) {
    viewport.SetYOffset(std::max(line - viewport.Height() / 3, 0));
  }
}

std::string messageModel::View() const {
  std::string header = styles::Title.Render("ZELVO") + styles::Subtitle.Render("  message");
  if (contacts != nullptr) {
    if (const std::string name = contacts->Name(senderHash); !name.empty()) {
      header = tui::Truncate(header + styles::Muted.Render("  from ") +
                                 styles::Accent.Render(StripControlOneLine(name)),
                             width);
    }
  }
  if (loading) {
    return tui::JoinVertical(
        tui::kLeft, header, "",
        styles::Panel.Width(width - 2).Render(
            spinner.View() + styles::Muted.Render(" fetching & decrypting\u2026")));
  }
  std::string content;
  if (!err.empty()) {
    content = styles::ErrorBanner(err, width, /*fill=*/true, /*maxLines=*/3);
    // The hint hangs on the wording: kMessageLocked contains "locked", and rewording it without
    // that word would lose the hint.
    if (err.find("locked") != std::string::npos) {
      content += "\n" + styles::Muted.Render(
                            "Press u to unlock your secret key, then reopen the message.");
    }
  } else {
    content = (Tight(height) ? styles::Panel.Padding(0, 2) : styles::Panel)
                  .Width(width - 2)
                  .Render(viewport.View());
  }
  const std::string help = styles::HelpBar.MaxWidth(width).Render(MessageKeys().HelpLine());
  // The outcome of a copy beside the buttons: the screen has no status line.
  std::string bar = actions.View();
  // Where the text is taller than its window, how far down it is shown, and
  // whether more follows.
  if (ready && err.empty() && viewport.TotalLineCount() > viewport.Height()) {
    const long percent = std::lround(viewport.ScrollPercent() * 100);
    bar += "  " + styles::Muted.Render(std::to_string(percent) + "%" +
                                       (viewport.AtBottom() ? "" : " \u2193"));
  }
  if (!copied.empty()) bar += "  " + styles::Muted.Render(copied);
  if (search.Editing() || search.Active()) {
    const std::string count = !search.Active() ? ""
                              : matches.empty()
                                  ? "no match"
                                  : "match " + std::to_string(currentMatch + 1) + " of " +
                                        std::to_string(matches.size()) + " \u00b7 n/N";
    // The field goes in front so that cutting the row to the width drops the buttons first. It
    // gets 40 columns at a width of 80 and never fewer than 12.
    bar = search.View(std::max(width / 2, 12)) + "  " + styles::Muted.Render(count) + "  " + bar;
  }
  // The two blank rows made here are part of the 4 rows by which kScreenRows exceeds
  // kTightScreenRows.
  const std::string gap = Tight(height) ? "" : "\n";
  return tui::JoinVertical(tui::kLeft, header + gap, content + gap,
                           tui::Style().MaxWidth(width).Render(tui::Truncate(bar, width)), help);
}

}  // namespace zelvo::ui
