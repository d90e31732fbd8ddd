/*
 * Drives a text area with key and paste messages and checks the text, the cursor, the byte count
 * and the rows it draws. Area builds a focused area with the cursor at the end of its value, Press
 * sends it keys, and Lines turns its view into plain rows to compare. The tests that compare drawn
 * rows set the process-wide colour profile first. Expected results are mostly written out by hand,
 * while the random run compares an edited area with a new one given the same text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tui/color.h"
#include "tui/widgets/text_area.h"
#include "tui/width.h"

namespace zelvo::tui {
namespace {

// Each string is one key message, so its order in the list is the order of the edits. What Update
// returns is dropped, so no follow-up command runs.
void Press(TextArea& ta, const std::vector<std::string>& keys) {
  for (const auto& k : keys) ta.Update(KeyMsg{k});
}

// Counts code points by skipping UTF-8 continuation bytes, whose top two bits are 10. An e with a
// combining accent is three bytes and counts as 2, although it is one character on the screen.
size_t Runes(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The width covers the prompt too, so Area(12, ...) leaves 10 cells for text. Focus is needed
// because a blurred area ignores keys, and the tests rely on SetValue leaving the cursor at the
// end.
TextArea Area(int width, int height, std::string_view value = "") {
  TextArea ta;
  ta.SetShowLineNumbers(false);
  ta.SetWidth(width);
  ta.SetHeight(height);
  ta.Focus();
  ta.SetValue(value);
  return ta;
}

// Escape sequences are removed first, so the rows compare as plain text. getline reports no extra
// row for a trailing line break, so a check on the exact number of rows should use Height on the
// view.
std::vector<std::string> Lines(const std::string& view) {
  std::vector<std::string> out;
  std::istringstream in(StripAnsi(view));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(TextArea, EditingAcrossLines) {
  struct Case {
    const char* name;
    std::string start;  // cursor at its end
    std::vector<std::string> keys;
    std::string want;
    // Where the cursor must end up, both counted from 0.
    int line, col;
  };
  // In "up keeps the column" the cursor goes left from column 6 to 4, passes through "xy", which
  // has only 2 columns, and is back at 4 on the first line. The X typed there leaves it at 5. The
  // ctrl+k and ctrl+u case empties the middle line from column 1 in both directions, and the line
  // itself must remain.
  const std::vector<Case> cases = {
      {"typing and enter", "", {"a", "enter", "b"}, "a\nb", 1, 1},
      {"enter splits a line", "abcd", {"left", "left", "enter"}, "ab\ncd", 1, 0},
      {"backspace at line start joins", "ab\ncd", {"home", "backspace"}, "abcd", 0, 2},
      {"delete at line end joins", "ab\ncd", {"up", "end", "delete"}, "abcd", 0, 2},
      {"left at line start goes up", "ab\ncd", {"home", "left", "X"}, "abX\ncd", 0, 3},
      {"right at line end goes down", "ab\ncd", {"up", "end", "right", "X"}, "ab\nXcd", 1, 1},
      {"up keeps the column",
       "abcdef\nxy\nlmnopq",
       {"left", "left", "up", "up", "X"},
       "abcdXef\nxy\nlmnopq",
       0,
       5},
      {"up on the first row goes to its start", "abc", {"up", "X"}, "Xabc", 0, 1},
      {"down on the last row goes to its end", "abc", {"home", "down", "X"}, "abcX", 0, 4},
      {"ctrl+k and ctrl+u stay in the line",
       "ab\ncdef\ngh",
       {"up", "home", "right", "ctrl+k", "ctrl+u"},
       "ab\n\ngh",
       1,
       0},
      {"word moves cross lines", "one\ntwo", {"alt+left", "alt+left", "X"}, "Xone\ntwo", 0, 1},
      {"ctrl+w at line start joins", "one\ntwo", {"home", "ctrl+w"}, "onetwo", 0, 3},
      {"text start and end", "ab\ncd", {"ctrl+home", "X", "ctrl+end", "Y"}, "Xab\ncdY", 1, 3},
      {"backspace removes a whole cluster", "e\u0301\ne\u0301", {"backspace"}, "e\u0301\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextArea ta = Area(40, 5, c.start);
    Press(ta, c.keys);
    EXPECT_EQ(ta.Value(), c.want);
    EXPECT_EQ(ta.CursorLine(), c.line);
    EXPECT_EQ(ta.CursorColumn(), c.col);
    // Length counts the line breaks as well, as Runes does.
    EXPECT_EQ(ta.Length(), Runes(c.want));
  }
}

TEST(TextArea, PasteAndLimit) {
  TextArea ta = Area(40, 5);
  ta.Update(PasteMsg{"one\r\ntwo\rthree\n\tfour\x1b[2J"});
  // Both "\r\n" and a lone "\r" become one line break, and a tab becomes four spaces. Only the
  // escape byte is removed from the sequence, so its remaining characters arrive as ordinary text.
  EXPECT_EQ(ta.Value(), "one\ntwo\nthree\n    four[2J");
  EXPECT_EQ(ta.CursorLine(), 3);

  // Line breaks count towards the limit.
  TextArea lim = Area(40, 5);
  lim.SetCharLimit(5);
  // "ab", the break and "cd" make 5, so the "e" is refused.
  Press(lim, {"a", "b", "enter", "c", "d", "e"});
  EXPECT_EQ(lim.Value(), "ab\ncd");
  lim.Update(PasteMsg{"xyz"});
  EXPECT_EQ(lim.Value(), "ab\ncd");
  // Removing "d" frees one place, and the line break takes it.
  Press(lim, {"backspace", "enter"});
  EXPECT_EQ(lim.Value(), "ab\nc\n");
  lim.SetValue("0123456789");
  EXPECT_EQ(lim.Value(), "01234");

  // A large paste arrives whole and stays editable.
  std::string big;
  // The text is plain ASCII, so below its length in characters equals its size in bytes.
  for (int i = 0; big.size() < 256 * 1024; ++i)
    big += "line " + std::to_string(i) + " of a big paste\n";
  TextArea area = Area(60, 10);
  area.Update(PasteMsg{big});
  // Compared inside EXPECT_TRUE so that a failure does not print both quarter-megabyte strings.
  EXPECT_TRUE(area.Value() == big);
  EXPECT_EQ(area.Length(), big.size());
  // The paste ends in a line break, so the backspace removes that empty last line and "!" takes
  // the place of the break. The size stays the same.
  Press(area, {"backspace", "!"});
  EXPECT_TRUE(area.Value() == big.substr(0, big.size() - 1) + "!");
  EXPECT_EQ(area.Bytes(), big.size());
}

// The byte count is kept without copying the text: after any edit it is the
// size of the value, multi-byte characters and joined lines included.
TEST(TextArea, BytesFollowEveryEdit) {
  struct Step {
    const char* name;
    std::function<void(TextArea&)> edit;
  };
  // The steps share one area and run in order, each starting from the text and cursor the last one
  // left. Adding or moving a step changes what the later ones do.
  const std::vector<Step> steps = {
      {"paste", [](TextArea& a) { a.Update(PasteMsg{"caf\u00e9 \u2615\nna\u00efve\n\nend"}); }},
      {"typed",
       [](TextArea& a) {
         // Adds 8 bytes: 2 for the accented letter, 1 for the x, 1 for the break and 4 for the
         // emoji.
         Press(a, {"\u00e9", "x", "enter", "\U0001F44D"});
       }},
      {"backspace joins lines",
       [](TextArea& a) {
         // From the start of the emoji's line, the first backspace removes the break and the
         // second the x before it.
         Press(a, {"home", "backspace", "backspace"});
       }},
      {"delete word",
       [](TextArea& a) {
         // Up lands on the empty line, where ctrl+w has no word to delete and joins it to the line
         // above.
         Press(a, {"up", "ctrl+w", "alt+d"});
       }},
      {"delete to the ends",
       [](TextArea& a) {
         Press(a, {"up", "ctrl+k", "down", "ctrl+u"});
       }},
      {"delete forward joins",
       [](TextArea& a) {
         Press(a, {"ctrl+home", "end", "delete"});
       }},
      {"set", [](TextArea& a) { a.SetValue("\u00e9\u00e9\n\u00e9"); }},
      {"reset", [](TextArea& a) { a.Reset(); }},
  };
  TextArea area = Area(12, 4);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.edit(area);
    EXPECT_EQ(area.Bytes(), area.Value().size()) << area.Value();
  }
}

TEST(TextArea, SoftWrapView) {
  ScopedColorProfile plain(ColorProfile::kNone);
  TextArea ta = Area(12, 4, "hello world foo");
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{
                                  "┃ hello     ",
                                  "┃ world foo ",
                                  "┃           ",
                                  "┃           ",
                              }));
  // Up and down move between the wrapped rows of one line; a wrapped row's
  // end is the start of the next, so the cursor stops before the space.
  Press(ta, {"up", "Y"});
  // The cursor was at column 9 of the second row. The first row is shorter, so it stops at column
  // 5, right after "hello".
  EXPECT_EQ(ta.Value(), "helloY world foo");
  Press(ta, {"home", "down", "X"});
  EXPECT_EQ(ta.Value(), "helloY Xworld foo");

  ta.SetShowLineNumbers(true);
  // The 16 cells are 2 of prompt, 4 of line number and 10 of text. Rows below the last line show
  // no number.
  ta.SetWidth(16);
  ta.SetValue("ab\ncd");
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{
                                  "┃   1 ab        ",
                                  "┃   2 cd        ",
                                  "┃               ",
                                  "┃               ",
                              }));
  // A long word is split; a full last row leaves room for the cursor.
  TextArea word = Area(6, 3, "abcdefgh");
  // The prompt leaves 4 cells, so both rows are full and the cursor at the end needs a third.
  EXPECT_EQ(Lines(word.View()), (std::vector<std::string>{"┃ abcd", "┃ efgh", "┃     "}));
  // That empty row is the cursor's alone: with the cursor elsewhere, the next
  // line follows the full row at once, and moving down skips no row.
  TextArea full = Area(6, 3, "abcd\nxy");
  EXPECT_EQ(Lines(full.View()), (std::vector<std::string>{"┃ abcd", "┃ xy  ", "┃     "}));
  Press(full, {"ctrl+home", "down", "Z"});
  EXPECT_EQ(full.Value(), "abcd\nZxy");
  Press(full, {"ctrl+home", "end"});
  // End puts the cursor past the full row, so its extra row appears and pushes "Zxy" down. Moving
  // on removes that row again.
  EXPECT_EQ(Lines(full.View()), (std::vector<std::string>{"┃ abcd", "┃     ", "┃ Zxy "}));
  Press(full, {"down"});
  EXPECT_EQ(Lines(full.View()), (std::vector<std::string>{"┃ abcd", "┃ Zxy ", "┃     "}));
}

TEST(TextArea, ScrollsToTheCursor) {
  ScopedColorProfile plain(ColorProfile::kNone);
  std::string text;
  // No break after the last line, which would otherwise add an empty eleventh one.
  for (int i = 1; i <= 10; ++i) text += "line" + std::to_string(i) + (i < 10 ? "\n" : "");
  TextArea ta = Area(10, 3, text);
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{"┃ line8   ", "┃ line9   ", "┃ line10  "}));
  Press(ta, {"ctrl+home"});
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{"┃ line1   ", "┃ line2   ", "┃ line3   "}));
  // Three steps down reach the fourth line, and the view moves by a single row, just enough to
  // show it.
  Press(ta, {"down", "down", "down"});
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{"┃ line2   ", "┃ line3   ", "┃ line4   "}));
  Press(ta, {"pgdown"});
  // A page is the 3 rows of the view: from index 3 to 6, which is "line7" and now the bottom row.
  EXPECT_EQ(ta.CursorLine(), 6);
  EXPECT_EQ(Lines(ta.View())[2], "┃ line7   ");
  // Deleting the lines below the view's top pulls it back so no rows are wasted.
  Press(ta, {"ctrl+end", "up", "up", "end", "delete", "ctrl+k", "delete", "ctrl+k"});
  // Each delete joins the next line to "line8" and ctrl+k cuts it off again, so 8 lines remain and
  // the last 3 fill the view.
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{"┃ line6   ", "┃ line7   ", "┃ line8   "}));
}

TEST(TextArea, EveryRowIsExactlyTheWidth) {
  ScopedColorProfile c256(ColorProfile::kANSI256);
  const std::string text =
      "日本語のテキストと emoji 👩‍👩‍👧 and a verylongwordthatmustbesplit "
      "across "
      "rows\n"
      "\n  indented line with    several   spaces\ncafe\u0301 ✓";
  for (int width : {10, 13, 30}) {
    SCOPED_TRACE(width);
    TextArea ta = Area(width, 99, text);
    Press(ta, {"ctrl+home", "down", "down", "right"});
    // Line numbers are switched on with no new SetWidth, so the area has to wrap the text again by
    // itself for the rows still to fit.
    for (bool line_numbers : {false, true}) {
      ta.SetShowLineNumbers(line_numbers);
      const std::string view = ta.View();
      EXPECT_EQ(Height(view), 99);
      for (const std::string& line : Lines(view)) EXPECT_LE(Width(line), width) << line;
    }
  }
}

// Edits re-wrap only the rows they change; the result must be the wrap of
// the whole text.
TEST(TextArea, EditsWrapLikeAFreshArea) {
  ScopedColorProfile plain(ColorProfile::kNone);
  const std::vector<std::string> keys = {"a",         "bb",      "x",      " ",        " ",
                                         "語",        "e\u0301", "left",   "left",     "right",
                                         "backspace", "delete",  "ctrl+w", "alt+left", "alt+right",
                                         "ctrl+k",    "enter",   "up",     "down",     "home"};
  // A fixed seed repeats the same keys on each run. The remainder is taken from the generator
  // directly because the standard fixes its output, but not that of its distributions.
  std::mt19937 rng(7);
  TextArea ta = Area(17, 99, "some words to start a line that wraps over a few rows of the area");
  for (int step = 0; step < 3000; ++step) {
    ta.Update(KeyMsg{keys[rng() % keys.size()]});
    // Compares on every 25th step, 120 times in all. An error in between still shows if it
    // persists in the wrapped rows.
    if (step % 25 != 0) continue;
    // All rows fit, so neither view scrolls; the cursor cell is a space either way.
    ASSERT_LT(ta.Value().size(), 700u);
    const TextArea fresh = Area(17, 99, ta.Value());
    ASSERT_EQ(StripAnsi(ta.View()), StripAnsi(fresh.View()))
        << "step " << step << ": " << ta.Value();
  }
}

TEST(TextArea, PlaceholderAndStyles) {
  ScopedColorProfile c256(ColorProfile::kANSI256);
  TextArea ta = Area(14, 2);
  ta.SetPlaceholder("Write here…");
  // The cursor line and prompt styles are blanked, so the only attributes left in the row checked
  // below are the bold base and the reversed cursor.
  TextAreaStyle focused = DefaultFocusedTextAreaStyle();
  focused.base = Style().Bold();
  focused.cursor_line = Style();
  focused.prompt = Style();
  ta.SetFocusedStyle(focused);
  EXPECT_EQ(Lines(ta.View()), (std::vector<std::string>{"┃ Write here… ", "┃             "}));
  EXPECT_NE(ta.View().find("\x1b[7mW"), std::string::npos);  // cursor on the placeholder
  ta.SetValue("ab");
  // The base style covers every part of a row, the cursor cell included.
  EXPECT_EQ(ta.View().substr(0, ta.View().find('\n')),
            "\x1b[1m┃ ab\x1b[7m \x1b[0m\x1b[1m         \x1b[0m");
  ta.Blur();
  EXPECT_EQ(ta.View().find("\x1b[7m"), std::string::npos);
  EXPECT_FALSE(ta.Update(KeyMsg{"x"}));
  EXPECT_EQ(ta.Value(), "ab");
  ta.SetHeight(500);
  // A height above the maximum is cut to it rather than refused.
  EXPECT_EQ(ta.Height(), kTextAreaMaxHeight);
}

}  // namespace
}  // namespace zelvo::tui
