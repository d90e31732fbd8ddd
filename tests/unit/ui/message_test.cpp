#include "ui/message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "standin/pgp.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::FileSourceConfig;
using testing::RunCmd;
using testing::TempConfigHome;
using testing::TokensWith;

// Scan comes first so that the zone markers are taken out of the view before the colour and style
// sequences are stripped. Scan also records where the zones lie, which the click test relies on.
std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

// The messages a command yields, a batch unpacked in order.
std::vector<tui::Msg> yields(const tui::Cmd& cmd) {
  // Runs the command anew on each call. Only one level of batch is unpacked: a batch inside a
  // batch stays a single element.
  tui::Msg msg = RunCmd(cmd);
  if (const auto* b = As<tui::BatchMsg>(msg)) {
    std::vector<tui::Msg> out;
    for (const tui::Cmd& c : b->cmds) out.push_back(RunCmd(c));
    return out;
  }
  // A command that produced nothing gives an empty list, so tests can compare sizes without a
  // special case.
  if (!msg.has_value()) return {};
  return {msg};
}

std::string lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "line " + std::to_string(i) + "\n\n";
  return out;
}

class MessageTest : public ::testing::Test {
 protected:
  messageModel fresh(int w = 80, int h = 24) {
    messageModel m = newMessageModel(session_, "msg-1", "sender-1");
    m.SetSize(w, h);
    m.origin = Origin::Next("message");  // as Init would set it, without starting the load
    return m;
  }
  // Stands in for a finished load. The text is rendered at the model's own wrap width and labelled
  // with that width and the current generation, so Update accepts it as the answer to the present
  // request.
  messageModel shown(const std::string& text, int w = 80, int h = 24) {
    messageModel m = fresh(w, h);
    markdown::Rendered r = renderMarkdown(text, m.wrapWidth());
    m.Update(messageLoadedMsg{{}, text, r.text, m.wrapWidth(), r.formatted, m.origin.gen});
    return m;
  }

  // Declared before session_, so it is set up before the session is built and torn down after the
  // fixture lets go of it.
  TempConfigHome home_;
  std::shared_ptr<Session> session_ =
      std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));
};

// A text taller than its window says how far down it is shown and that more
// follows; a short one says nothing.
TEST_F(MessageTest, ALongTextShowsWhereItIsShown) {
  // Sixty paragraphs are far more than the 15 rows the viewport has at 80x24, so the text starts
  // at the top with more below.
  messageModel m = shown(lines(60));
  std::string view = tui::StripAnsi(tui::zone::Scan(m.View()));
  EXPECT_NE(view.find("0% \u2193"), std::string::npos) << view;
  m.Update(tui::KeyMsg{"G"});
  view = tui::StripAnsi(tui::zone::Scan(m.View()));
  EXPECT_NE(view.find("100%"), std::string::npos) << view;
  EXPECT_EQ(view.find("\u2193"), std::string::npos) << "nothing more below\n" << view;
  const std::string short_view = tui::StripAnsi(tui::zone::Scan(shown("hello").View()));
  EXPECT_EQ(short_view.find('%'), std::string::npos) << short_view;
}

TEST_F(MessageTest, ViewportFollowsTheTerminal) {
  struct Case {
    const char* name;
    int w, h, vw, vh, wrap;
  };
  // Columns are terminal width and height, viewport width and height, wrap width. At 80 columns
  // the viewport gets 80 - 6 = 74 and the text wraps 2 short of that, at 72. The rows left over
  // differ: 24 - 15 = 9 in the first case but 12 - 7 = 5 in the second. The last case shows the
  // floors: 20 columns and 1 row, even where the terminal is smaller.
  const Case cases[] = {
      {"80x24", 80, 24, 74, 15, 72},
      {"narrow and short", 30, 12, 24, 7, 22},
      {"tiny", 10, 4, 20, 1, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messageModel m = fresh(c.w, c.h);
    EXPECT_EQ(m.viewport.Width(), c.vw);
    EXPECT_EQ(m.viewport.Height(), c.vh);
    EXPECT_EQ(m.wrapWidth(), c.wrap);
  }
}

TEST_F(MessageTest, ShownMessageFitsAndTurnsTheMouseOff) {
  for (auto [w, h] : {std::pair{80, 24}, {200, 60}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    messageModel m = fresh(w, h);
    const std::string text = "# Title\n\n- one\n- two\n\n```\ncode\n```\n" + lines(100);
    markdown::Rendered r = renderMarkdown(text, m.wrapWidth());
    tui::Cmd cmd = m.Update(messageLoadedMsg{{}, text, r.text, m.wrapWidth(), true, m.origin.gen});
    // Showing the text yields a single message, the one that turns mouse reporting off. The
    // command is run again on the next line, which gives an equal result.
    ASSERT_EQ(yields(cmd).size(), 1u);
    EXPECT_NE(As<tui::DisableMouseMsg>(yields(cmd)[0]), nullptr);
    EXPECT_TRUE(m.ready);
    const std::string view = plain(m.View());
    // The view fills the terminal exactly in both directions, although the text is much longer
    // than either height.
    EXPECT_EQ(tui::Height(view), h);
    EXPECT_EQ(tui::Width(view), w);
    EXPECT_NE(view.find("Title"), std::string::npos);
    EXPECT_NE(view.find("\u2022 one"), std::string::npos);
  }
}

TEST_F(MessageTest, StaleAnswersAreDropped) {
  messageModel m = fresh();
  // A generation one off the current one is ignored, so the model goes on waiting for its own
  // answer.
  m.Update(messageLoadedMsg{{}, "old", "old", m.wrapWidth(), true, m.origin.gen + 1});
  EXPECT_TRUE(m.loading);
  m = shown("hello");
  // A new layout is checked against renderGen, a counter separate from the load's generation: 4
  // arrives while 5 is expected, so "hello" stays on screen.
  m.renderGen = 5;
  m.Update(messageRenderedMsg{"stale", 10, true, 4});
  EXPECT_NE(plain(m.View()).find("hello"), std::string::npos);
  // Errors are matched by the origin's tag; this one belongs to another screen.
  m.Update(errMsg{Error("late"), "thread#1"});
  EXPECT_EQ(m.err, "");
}

TEST_F(MessageTest, ResizeLaysTheTextOutAgainInTheBackground) {
  // The run of 300 letters is wider than both wrap widths used here, 72 and 112, so the text has
  // to be laid out differently for each.
  const std::string text = "word " + std::string(300, 'x') + " end";
  messageModel m = shown(text);
  const std::string before = plain(m.View());
  // SetSize only notes that a new layout is wanted. It returns no command, so the rendering waits
  // for the next Update.
  m.SetSize(120, 30);
  EXPECT_TRUE(m.renderWanted);
  // The old text stays until the new layout arrives. The root model hands
  // the screen the size's message too, which starts it.
  EXPECT_NE(plain(m.View()).find("word"), std::string::npos);
  tui::Cmd cmd = m.Update(tui::WindowSizeMsg{120, 30});
  EXPECT_FALSE(m.renderWanted);
  const std::vector<tui::Msg> out = yields(cmd);
  ASSERT_EQ(out.size(), 1u);
  const auto* r = As<messageRenderedMsg>(out[0]);
  ASSERT_NE(r, nullptr);
  // 120 columns less 6 for the viewport and 2 more for the wrap.
  EXPECT_EQ(r->width, 112);
  EXPECT_EQ(r->gen, m.renderGen);
  m.Update(out[0]);
  EXPECT_EQ(m.shownWidth, 112);
  EXPECT_NE(plain(m.View()), before);
  // The same width again asks for nothing.
  m.SetSize(120, 40);
  // Only the height changed, from 30 to 40, and line breaks depend on the width alone.
  EXPECT_FALSE(m.renderWanted);
}

TEST_F(MessageTest, EveryWayOutTurnsTheMouseOnAndDropsThePlaintext) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string want;
  };
  // The last two cases go through the button row: tab and then right reach the back button, while
  // shift+tab reaches the reply button directly.
  const Case cases[] = {
      {"b", {"b"}, "thread"},
      {"h", {"h"}, "thread"},
      {"q", {"q"}, "thread"},
      {"esc", {"esc"}, "thread"},
      {"left", {"left"}, "thread"},
      {"backspace", {"backspace"}, "thread"},
      {"r", {"r"}, "reply"},
      {"u", {"u"}, "unlock"},
      {"ctrl+c", {"ctrl+c"}, "quit"},
      {"back button", {"tab", "right", "enter"}, "thread"},
      {"reply button", {"shift+tab", "enter"}, "reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messageModel m = shown("secret words");
    tui::Cmd cmd;
    // Only the last key's command is kept; the keys before it just move the focus.
    for (const std::string& k : c.keys) cmd = m.Update(tui::KeyMsg{k});
    const std::vector<tui::Msg> out = yields(cmd);
    // The order matters here: the mouse is turned on first, then the screen changes.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(As<tui::EnableMouseCellMotionMsg>(out[0]), nullptr);
    // Stays "other" when the message is of an unexpected kind or names the wrong sender, so both
    // fail the comparison below.
    std::string got = "other";
    if (const auto* t = As<openThreadMsg>(out[1]); t && t->senderHash == "sender-1") got = "thread";
    if (const auto* r = As<openReplyMsg>(out[1]); r && r->senderHash == "sender-1") got = "reply";
    if (const auto* n = As<navigateMsg>(out[1]); n && n->screen == ScreenUnlock) got = "unlock";
    if (As<tui::QuitMsg>(out[1])) got = "quit";
    EXPECT_EQ(got, c.want);
    // The text is held twice, as plaintext and as rendered lines in the viewport, and leaving has
    // to empty both.
    EXPECT_TRUE(m.plaintext.empty());
    EXPECT_EQ(plain(m.viewport.View()).find("secret"), std::string::npos);
  }
}

TEST_F(MessageTest, ButtonsByClick) {
  messageModel m = fresh();
  // An error ends the loading without any text, which leaves the buttons usable and the copy with
  // nothing to take.
  m.Update(errMsg{Error("no route"), m.origin.tag});
  tui::zone::Scan(m.View());
  for (auto [zone, want] :
       {std::pair{"msg-copy", "copy"}, {"msg-back", "thread"}, {"msg-reply", "reply"}}) {
    SCOPED_TRACE(zone);
    // Scanned again on each round, because the error set by the copy changes the view and the
    // recorded positions must match what is drawn now.
    tui::zone::Scan(m.View());
    const auto b = tui::zone::Get(zone);
    ASSERT_TRUE(b.has_value());
    // The click is a left-button release on the zone's top-left cell.
    const std::vector<tui::Msg> out = yields(
        m.Update(tui::MouseMsg{b->x0, b->y0, tui::MouseButton::Left, tui::MouseAction::Release}));
    ASSERT_FALSE(out.empty());
    if (std::string(want) == "copy") {
      // Nothing is loaded: the copy reports that.
      const auto* c = As<clipboardCopiedMsg>(out[0]);
      ASSERT_NE(c, nullptr);
      m.Update(out[0]);
      EXPECT_EQ(m.err, "nothing to copy");
    } else {
      EXPECT_NE(As<tui::EnableMouseCellMotionMsg>(out[0]), nullptr);
    }
  }
}

TEST_F(MessageTest, ScrollingKeys) {
  messageModel m = shown(lines(100));
  // The viewport is 15 rows high, so half is 7. The offsets then go 0, 7 after "pgdown", 8 after
  // "j", and 8 - 7 = 1 after "ctrl+u".
  const int half = m.viewport.Height() / 2;
  EXPECT_FALSE(m.Update(tui::KeyMsg{"pgup"}));
  EXPECT_EQ(m.viewport.YOffset(), 0);
  m.Update(tui::KeyMsg{"pgdown"});
  EXPECT_EQ(m.viewport.YOffset(), half);
  m.Update(tui::KeyMsg{"j"});
  EXPECT_EQ(m.viewport.YOffset(), half + 1);
  m.Update(tui::KeyMsg{"ctrl+u"});
  EXPECT_EQ(m.viewport.YOffset(), 1);
  m.Update(tui::KeyMsg{"G"});
  EXPECT_TRUE(m.viewport.AtBottom());
  m.Update(tui::KeyMsg{"home"});
  EXPECT_TRUE(m.viewport.AtTop());
  // "y" copies only what is there.
  EXPECT_TRUE(m.Update(tui::KeyMsg{"y"}));
  messageModel empty = shown("");
  // With an empty text the key gives no command at all, unlike the copy button, which yields a
  // message that reports the error.
  EXPECT_FALSE(empty.Update(tui::KeyMsg{"y"}));
}

TEST_F(MessageTest, ErrorsReplaceTheBody) {
  struct Case {
    const char* name;
    std::string err;
    bool hint;
  };
  // The hint follows the error's wording: the second case gets it although it speaks of an account
  // and not of a key. The last case carries a terminal clipboard sequence, which must not reach
  // the view as an escape.
  const Case cases[] = {
      {"locked key", std::string(kMessageLocked), true},
      {"another text with locked in it", "account locked by the service", true},
      {"service error", "not found", false},
      {"control characters", "bad\x1b]52;c;AAAA\x07 thing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messageModel m = fresh();
    // The tag is the model's own, so the error is taken; with another tag it would be dropped and
    // loading would stay true.
    m.Update(errMsg{Error(c.err), m.origin.tag});
    EXPECT_FALSE(m.loading);
    const std::string view = plain(m.View());
    EXPECT_EQ(view.find('\x1b'), std::string::npos);
    EXPECT_EQ(view.find("Press u to unlock your secret key, then reopen the message.") !=
                  std::string::npos,
              c.hint);
  }
}

TEST_F(MessageTest, RenderedTextEndsWithoutBlankLines) {
  const markdown::Rendered r = renderMarkdown("# Hi\n\ntext\n\n\n", 40);
  EXPECT_TRUE(r.formatted);
  // Stops the test here if the text is empty, since back() on an empty string is undefined.
  ASSERT_FALSE(r.text.empty());
  EXPECT_NE(r.text.back(), '\n');
}

// Against the stand-in, with a key file whose public half is the account's key.
class MessageServiceTest : public ::testing::Test {
 protected:
  // The steps build on each other: the public key is claimed for the "demo" account and the secret
  // half written to disk before a session is made whose config points to that file. If an ASSERT
  // fails here, the test body is not run, so no test meets a null session_.
  void SetUp() override {
    tokens_ = standin_.Login();
    auto pair = standin::pgp::GenerateKeyPair("Reader <reader@example.invalid>");
    ASSERT_TRUE(pair.ok());
    ASSERT_EQ(standin_.service().AdminClaimKey("demo", pair->public_armored).status, 200);
    keyFile_ = home_.dir() + "/reader.asc";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // session can read it.
    std::ofstream(keyFile_) << pair->secret_armored;
    config::Config cfg = FileSourceConfig(standin_.url());
    cfg.SecretKeyFile = keyFile_;
    session_ = std::make_shared<Session>(cfg, TokensWith(tokens_.access, tokens_.refresh));
  }

  // Delivers `markdown` from the "ada" contact; its id.
  std::string deliver(const std::string& markdown) {
    const standin::Reply r = standin_.service().AdminDeliver("demo", "ada", markdown);
    EXPECT_EQ(r.status, 201);
    return r.body.value("id", "");
  }

  // Prepares the model for a delivered message but does not load it; each test runs load() itself
  // and so sees the message it yields.
  messageModel open(const std::string& id) {
    messageModel m = newMessageModel(session_, id, "ada");
    m.SetSize(80, 24);
    m.origin = Origin::Next("message");
    return m;
  }

  TempConfigHome home_;
  standin::testing::Standin standin_;
  standin::testing::Tokens tokens_;
  std::string keyFile_;
  // Declared last, so the fixture releases the session before the service it talks to and the
  // directory that holds its key file.
  std::shared_ptr<Session> session_;
};

TEST_F(MessageServiceTest, LockedKeyAsksNothingOfTheService) {
  // The message exists, but Unlock was not called, so load() ends in the locked error.
  messageModel m = open(deliver("hi"));
  const tui::Msg msg = RunCmd(m.load());
  const auto* e = As<errMsg>(msg);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Error(), kMessageLocked);
}

TEST_F(MessageServiceTest, DecryptsAndRendersInTheBackground) {
  // Has to precede the load, which otherwise yields kMessageLocked.
  ASSERT_TRUE(session_->Keys().Unlock("").ok());
  const std::string text = "# Heading\n\n- item\n\n`code`\n";
  messageModel m = open(deliver(text));
  const tui::Msg msg = RunCmd(m.load());
  const auto* loaded = As<messageLoadedMsg>(msg);
  ASSERT_NE(loaded, nullptr) << (As<errMsg>(msg) ? As<errMsg>(msg)->Error() : "");
  EXPECT_EQ(loaded->plaintext, text);
  EXPECT_TRUE(loaded->formatted);
  EXPECT_EQ(loaded->width, m.wrapWidth());
  // The loaded detail no longer carries the ciphertext once the plaintext has been made from it.
  EXPECT_TRUE(loaded->detail.Ciphertext.empty());
  m.Update(msg);
  EXPECT_NE(plain(m.View()).find("Heading"), std::string::npos);
}

TEST_F(MessageServiceTest, PathologicalMarkdownIsShownAsPlainText) {
  ASSERT_TRUE(session_->Keys().Unlock("").ok());
  // Builds a valid table header of 5000 columns, its delimiter row, and a line with a raw colour
  // sequence. The renderer gives up on formatting this, and the source is shown as it is under a
  // notice.
  std::string table;
  for (int i = 0; i < 5000; ++i) table += "|c";
  table += "|\n";
  for (int i = 0; i < 5000; ++i) table += "|-";
  table += "|\n\x1b[31mred\n";
  messageModel m = open(deliver(table));
  const tui::Msg msg = RunCmd(m.load());
  const auto* loaded = As<messageLoadedMsg>(msg);
  ASSERT_NE(loaded, nullptr) << (As<errMsg>(msg) ? As<errMsg>(msg)->Error() : "");
  EXPECT_FALSE(loaded->formatted);
  m.Update(msg);
  const std::string view = plain(m.View());
  EXPECT_NE(view.find(kShownWithoutFormatting), std::string::npos);
  EXPECT_NE(view.find("|c|c|c"), std::string::npos);
  // Looks at the raw view, because plain() would strip the sequence itself and the check could not
  // fail.
  EXPECT_EQ(m.View().find("\x1b[31mred"), std::string::npos);
}

// "/" searches the text shown as the user types (without regard to case):
// the buttons' row counts the matches, "n" and "N" go round them and scroll
// each into view, letters are typed while the field is open ("q" does not
// leave), and "esc" clears the search before it leaves the message.
TEST_F(MessageTest, SlashSearchesTheText) {
  // Holds three matches in three spellings: one at the top, and two in the last paragraph, far
  // below the first window.
  std::string text = "Tea first.\n\n";
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i) + "\n\n";
  text += "More TEA here, and tea again.\n";
  messageModel m = shown(text);
  m.Update(tui::KeyMsg{"/"});
  for (const char* k : {"t", "e", "a"}) m.Update(tui::KeyMsg{k});
  ASSERT_EQ(m.matches.size(), 3U);
  // currentMatch counts from 0, while the view counts from 1.
  EXPECT_EQ(m.currentMatch, 0);
  EXPECT_NE(plain(m.View()).find("match 1 of 3"), std::string::npos) << plain(m.View());
  // The search becomes "teaq", which matches nothing. Backspace brings back "tea", and enter
  // closes the field but keeps the search, so "n" and "N" work as commands again.
  m.Update(tui::KeyMsg{"q"});
  EXPECT_TRUE(m.search.Editing());
  EXPECT_TRUE(m.matches.empty());
  EXPECT_NE(plain(m.View()).find("no match"), std::string::npos);
  m.Update(tui::KeyMsg{"backspace"});
  m.Update(tui::KeyMsg{"enter"});
  EXPECT_FALSE(m.search.Editing());

  m.Update(tui::KeyMsg{"n"});
  EXPECT_EQ(m.currentMatch, 1);
  // The match's line and YOffset both count lines of the laid-out text, so the match is visible
  // when it lies from YOffset up to, but not including, YOffset plus the height.
  const int line = m.matches[1].line;
  EXPECT_TRUE(line >= m.viewport.YOffset() && line < m.viewport.YOffset() + m.viewport.Height());
  EXPECT_NE(plain(m.View()).find("More TEA here"), std::string::npos) << plain(m.View());
  // Two steps back from index 1: first to 0, then round the start to the last match, 2.
  m.Update(tui::KeyMsg{"N"});
  m.Update(tui::KeyMsg{"N"});
  EXPECT_EQ(m.currentMatch, 2);

  // The first esc is used up by the search, so running its command gives no message that opens the
  // thread.
  EXPECT_EQ(As<openThreadMsg>(RunCmd(m.Update(tui::KeyMsg{"esc"}))), nullptr);
  EXPECT_FALSE(m.search.Active());
  EXPECT_TRUE(m.matches.empty());
  EXPECT_EQ(plain(m.View()).find("match"), std::string::npos);
}

}  // namespace
}  // namespace zelvo::ui
