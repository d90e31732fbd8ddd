/*
 * Drives a one-line text input with key, paste and blink messages and checks its value, cursor
 * position and drawn view. Focused gives an input that accepts keys, with the cursor after its
 * value, and Press sends the keys in order. The view tests set the process-wide colour profile
 * first. The blink test also runs the commands that Focus and Update return and feeds their
 * messages back into Update.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "tui/color.h"
#include "tui/widgets/text_input.h"
#include "tui/width.h"

namespace zelvo::tui {
namespace {

// The blink commands that Update returns are dropped, so the cursor stays as the last key left it.
void Press(TextInput& in, const std::vector<std::string>& keys) {
  for (const auto& k : keys) in.Update(KeyMsg{k});
}

// SetValue works without focus, but keys and pastes are ignored until Focus is called.
TextInput Focused(std::string_view value = "") {
  TextInput in;
  in.Focus();
  in.SetValue(value);
  return in;
}

TEST(TextInput, EditingKeys) {
  struct Case {
    const char* name;
    std::string start;  // cursor at its end
    std::vector<std::string> keys;
    std::string want;
    // Cursor position after the last key, counted from 0.
    int pos;
  };
  // Named keys are longer than one character and insert nothing, while a space or an accented
  // letter is typed as text. In "word moves" two steps left reach index 4, the X moves the cursor
  // to 5, the next word end is at 8, and the Y leaves it at 9. Word deletes differ in the spaces
  // they take: ctrl+w removes those after the word, and alt+d keeps the one that follows it.
  const std::vector<Case> cases = {
      {"typing", "", {"a", "b", " ", "C", "é"}, "ab Cé", 5},
      {"named keys insert nothing",
       "ab",
       {"f1", "ctrl+x", "alt+x", "tab", "enter", "esc", "insert"},
       "ab",
       2},
      {"left and insert", "abc", {"left", "left", "X"}, "aXbc", 2},
      {"right stops at the end", "ab", {"right", "right", "X"}, "abX", 3},
      {"home and end", "abc", {"home", "X", "end", "Y"}, "XabcY", 5},
      {"ctrl+a and ctrl+e", "abc", {"ctrl+a", "X", "ctrl+e", "Y"}, "XabcY", 5},
      {"ctrl+b and ctrl+f", "abc", {"ctrl+b", "ctrl+b", "ctrl+f", "X"}, "abXc", 3},
      {"backspace", "abc", {"left", "backspace"}, "ac", 1},
      {"backspace at start", "abc", {"home", "backspace"}, "abc", 0},
      {"delete", "abc", {"home", "delete", "ctrl+d"}, "c", 0},
      {"delete at end", "abc", {"delete"}, "abc", 3},
      {"ctrl+u deletes before", "hello world", {"alt+left", "ctrl+u"}, "world", 0},
      {"ctrl+k deletes after", "hello world", {"alt+left", "ctrl+k"}, "hello ", 6},
      {"ctrl+w deletes a word", "one two  three", {"ctrl+w"}, "one two  ", 9},
      {"ctrl+w skips spaces first", "one two  ", {"ctrl+w"}, "one ", 4},
      {"alt+backspace", "one two", {"alt+backspace", "alt+backspace"}, "", 0},
      {"alt+d deletes the next word", "one two three", {"home", "alt+d"}, " two three", 0},
      {"word moves",
       "one two three",
       {"alt+left", "alt+left", "X", "alt+right", "Y"},
       "one XtwoY three",
       9},
      {"ctrl+arrows move by word", "one two", {"ctrl+left", "ctrl+right", "X"}, "one twoX", 8},
      {"combining mark is one character", "cafe\u0301", {"left", "X"}, "cafXe\u0301", 4},
      {"backspace removes a whole cluster", "a👩‍👩‍👧b", {"left", "backspace"}, "ab", 1},
      {"flags step as pairs", "🇩🇪🇫🇷", {"left", "backspace"}, "🇫🇷", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in = Focused(c.start);
    Press(in, c.keys);
    EXPECT_EQ(in.Value(), c.want);
    EXPECT_EQ(in.Position(), c.pos);
  }
}

// Password mode keeps its text in a buffer of its own that it wipes as it
// grows and shrinks: the text itself must come through every edit whole.
TEST(TextInput, PasswordTextSurvivesGrowthEditsAndMoves) {
  TextInput in;
  // Set before any typing, so all the text goes through the password buffer.
  in.SetEchoMode(EchoMode::kPassword);
  in.Focus();
  std::string typed;
  // The letters run through the alphabet, so a lost or misplaced character shows up in the
  // comparison.
  for (int i = 0; i < 150; ++i) {
    const std::string ch(1, static_cast<char>('a' + i % 26));
    typed += ch;
    in.Update(KeyMsg{ch});
  }
  EXPECT_EQ(in.Value(), typed);
  Press(in, {"left", "left", "backspace", "home", "delete"});
  // Two steps left of 150 is 148, so backspace removes index 147, and home with delete removes
  // index 0. What stays is 1 to 146 and the last two, 148 characters.
  EXPECT_EQ(in.Value(), typed.substr(1, 146) + typed.substr(148));
  in.Update(PasteMsg{std::string(300, 'p')});
  // The cursor is still at the start, so the paste goes in front of the old text.
  EXPECT_EQ(in.Value().size(), 148u + 300u);
  TextInput moved = std::move(in);
  EXPECT_EQ(moved.Value().substr(0, 300), std::string(300, 'p'));
  moved.SetValue("short");
  EXPECT_EQ(moved.Value(), "short");
  // Lowering the limit cuts the text already there.
  moved.SetCharLimit(2);
  EXPECT_EQ(moved.Value(), "sh");
  moved.Reset();
  EXPECT_EQ(moved.Value(), "");
}

TEST(TextInput, PasteAndLimits) {
  struct Case {
    const char* name;
    // 0 means no limit.
    int limit;
    std::string start;
    std::string paste;
    std::string want;
  };
  // The control character case ends with a two-byte one, c2 9b, which must go as a whole. The byte
  // ff can't occur in UTF-8 and becomes the replacement character. With a limit of 5 and "abc"
  // present there is room for 2, so only "de" of the paste is taken.
  const std::vector<Case> cases = {
      {"line breaks at the ends dropped, inner become spaces", 0, "", "\r\nab\r\ncd\n", "ab cd"},
      {"control characters removed", 0, "x", "\x1b[31mred\x07\x7f\xc2\x9b", "x[31mred"},
      {"tabs become spaces", 0, "", "a\tb", "a b"},
      {"invalid UTF-8 replaced", 0, "", "a\xff", "a\uFFFD"},
      {"cut to the room left", 5, "abc", "defgh", "abcde"},
      {"limit counts characters, not bytes", 3, "", "ééééé", "ééé"},
      {"full input takes nothing", 2, "ab", "c", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in = Focused();
    // Set first, so the limit applies to the starting value and the paste alike.
    in.SetCharLimit(c.limit);
    in.SetValue(c.start);
    in.Update(PasteMsg{c.paste});
    EXPECT_EQ(in.Value(), c.want);
  }

  // The limit holds for typed keys and for SetValue too, not only for pastes.
  TextInput in = Focused();
  in.SetCharLimit(3);
  Press(in, {"a", "b", "c", "d"});
  EXPECT_EQ(in.Value(), "abc");
  in.SetValue("abcdef");
  EXPECT_EQ(in.Value(), "abc");
}

TEST(TextInput, BlurredInputIgnoresInput) {
  TextInput in;
  in.SetValue("ab");
  EXPECT_FALSE(in.Focused());
  EXPECT_FALSE(in.Update(KeyMsg{"x"}));
  in.Update(PasteMsg{"yz"});
  EXPECT_EQ(in.Value(), "ab");
  in.Focus();
  in.Update(KeyMsg{"x"});
  in.Blur();
  in.Update(KeyMsg{"y"});
  EXPECT_EQ(in.Value(), "abx");
}

TEST(TextInput, Views) {
  ScopedColorProfile plain(ColorProfile::kNone);
  struct Case {
    const char* name;
    // Cells for the text without the prompt. At 0 the view is as long as its text.
    int width;
    std::string value;
    std::vector<std::string> keys;
    std::string want;  // without escape sequences
  };
  // The cursor needs a cell of its own after the text, so at width 5 the end of "abcdefgh" shows 4
  // letters and a blank. Five steps right from home put the cursor on "f", and the window moves by
  // one to "bcdef". A wide character that would be cut in half is left out and its cell filled
  // with a space.
  const std::vector<Case> cases = {
      {"cursor cell after the text", 0, "abc", {}, "> abc "},
      {"padded to the width", 8, "abc", {}, "> abc     "},
      {"scrolls to keep the cursor in view", 5, "abcdefgh", {}, "> efgh "},
      {"scrolls back at home", 5, "abcdefgh", {"home"}, "> abcde"},
      {"keeps the offset moving within the window",
       5,
       "abcdefgh",
       {"home", "right", "right"},
       "> abcde"},
      {"scrolls one step right",
       5,
       "abcdefgh",
       {"home", "right", "right", "right", "right", "right"},
       "> bcdef"},
      {"fills the window after deleting", 5, "abcdefgh", {"backspace", "backspace"}, "> cdef "},
      {"wide characters", 5, "日本語", {}, "> 本語 "},
      {"wide characters at home", 5, "日本語", {"home"}, "> 日本 "},
      // A value far longer than the window (a large paste) shows the part
      // around the cursor.
      {"a long value shows its end", 5, std::string(256 * 1024, 'x') + "tail", {}, "> tail "},
      {"a long value at home", 5, "head" + std::string(256 * 1024, 'x'), {"home"}, "> headx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextInput in = Focused();
    in.SetWidth(c.width);
    in.SetValue(c.value);
    Press(in, c.keys);
    EXPECT_EQ(StripAnsi(in.View()), c.want);
    if (c.width > 0) {
      // The 2 is the prompt "> ", which comes on top of the set width.
      EXPECT_EQ(Width(in.View()), 2 + c.width);
    }
  }
}

TEST(TextInput, PasswordPlaceholderAndPrompt) {
  ScopedColorProfile plain(ColorProfile::kNone);
  TextInput in = Focused("secret");
  in.SetEchoMode(EchoMode::kPassword);
  in.SetEchoCharacter("•");
  EXPECT_EQ(StripAnsi(in.View()), "> •••••• ");
  in.SetEchoMode(EchoMode::kNone);
  // Only the prompt and the cursor cell are drawn, so not even the length of the value shows.
  EXPECT_EQ(StripAnsi(in.View()), ">  ");
  // A hidden value has no words to stop at.
  in.SetEchoMode(EchoMode::kPassword);
  in.SetValue("two words");
  in.Update(KeyMsg{"ctrl+w"});
  EXPECT_EQ(in.Value(), "");

  TextInput ph;
  ph.SetPrompt("→ ");
  ph.SetPlaceholder("fingerprint");
  ph.SetWidth(6);
  // This input has no focus, so there is no cursor cell and the placeholder is simply cut to 6
  // cells.
  EXPECT_EQ(StripAnsi(ph.View()), "→ finger");
}

TEST(TextInput, PlaceholderIsGreyAndCursorReversed) {
  ScopedColorProfile c256(ColorProfile::kANSI256);
  TextInput in;
  in.SetPlaceholder("pass");
  EXPECT_EQ(in.View(), "> \x1b[38;5;240mpass\x1b[0m");
  in.Focus();
  // With focus the cursor sits on the first letter of the placeholder, which is drawn reversed
  // instead of grey.
  EXPECT_EQ(in.View(), "> \x1b[7mp\x1b[0m\x1b[38;5;240mass\x1b[0m");
  in.SetValue("ab");
  EXPECT_EQ(in.View(), "> ab\x1b[7m \x1b[0m");
}

// The blink ticks are real 530 ms ticks; run them side by side.
TEST(TextInput, CursorBlinksOnItsOwnCurrentTicksOnly) {
  ScopedColorProfile c256(ColorProfile::kANSI256);
  TextInput in;
  in.SetValue("ab");
  TextInput other;
  // Focus starts one chain of ticks, and the edit below starts a new one, which makes this tick
  // stale.
  Cmd stale = in.Focus();
  Cmd other_tick = other.Focus();
  Cmd current = in.Update(KeyMsg{"x"});  // an edit restarts the cycle
  ASSERT_TRUE(stale && current && other_tick);
  // Each command blocks its thread until its tick is due. The async policy forces separate
  // threads, so the three waits overlap instead of adding up.
  auto run = [](Cmd c) { return std::async(std::launch::async, std::move(c)); };
  auto f_stale = run(stale);
  auto f_current = run(current);
  auto f_other = run(other_tick);
  const std::string shown = in.View();
  ASSERT_NE(shown.find("\x1b[7m"), std::string::npos);

  // A stale tick and another input's tick return no command, so those chains end here, and neither
  // changes the view.
  EXPECT_FALSE(in.Update(f_stale.get()));
  EXPECT_FALSE(in.Update(f_other.get()));
  EXPECT_EQ(in.View(), shown);
  // The current tick both flips the cursor and returns the command for the next one.
  Cmd next = in.Update(f_current.get());
  EXPECT_TRUE(next);
  EXPECT_EQ(in.View().find("\x1b[7m"), std::string::npos);  // blinked off
  in.Update(KeyMsg{"left"});
  EXPECT_NE(in.View().find("\x1b[7m"), std::string::npos);  // shown again on a key

  in.Blur();
  // The first blink message starts the cycle only while the input has focus.
  EXPECT_FALSE(in.Update(InitialBlinkMsg{}));
  in.Focus();
  EXPECT_TRUE(in.Update(InitialBlinkMsg{}));
}

}  // namespace
}  // namespace zelvo::tui
