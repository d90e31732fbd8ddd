// Measuring and cutting text: cells, not bytes or code points.
#include "tui/width.h"

#include <gtest/gtest.h>

#include "tui/ansi.h"
#include "tui/zone.h"

namespace zelvo::tui {
namespace {

TEST(Width, CountsCells) {
  struct Case {
    const char* name;
    std::string text;
    int width;
  };
  // A tab or other control character adds no cells, and an invalid byte counts as one. The literal
  // after \x7f is split because a hex escape takes in every hex digit that follows, and "c" is
  // one.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "hello", 5},
      {"styled", "\x1b[1;38;2;1;2;3mhi\x1b[0m there", 8},
      {"widest line", "ab\nabcd\n", 4},
      {"cjk", "日本語", 6},
      {"combining mark", "e\u0301", 1},
      {"emoji", "😀", 2},
      {"zwj family", "👨\u200d👩\u200d👧", 2},
      {"variation selector 16", "\u2764\ufe0f", 2},
      {"text heart", "\u2764", 1},
      {"flag", "🇩🇪", 2},
      {"hangul syllables", "한국", 4},
      {"controls count nothing",
       "a\tb\x07\x7f"
       "c",
       3},
      {"osc title", "\x1b]0;title\x07x", 1},
      {"zone markers", zone::Mark("w", "abc"), 3},
      {"cut-off escape", "ab\x1b[", 2},
      {"invalid utf-8 as replacement", "a\xff", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Width(c.text), c.width);
  }
  // Height is the number of newlines plus one, so empty text is one line high and a trailing
  // newline opens another line.
  EXPECT_EQ(Height(""), 1);
  EXPECT_EQ(Height("a\nb\n"), 3);
}

// Where a cluster ends, in bytes, on both sides of the short cut that skips
// the full grapheme rules.
TEST(Width, ClustersEndWhereTheRulesSay) {
  struct Case {
    const char* name;
    std::string text;
    size_t bytes;
  };
  const Case cases[] = {
      {"accented letter before ascii", "\u00e9!", 2},
      {"box drawing, then more", "\u2500\u2502", 3},
      {"cjk before a combining mark", "\u65e5\u0301x", 5},
      {"ascii before a combining mark", "e\u0301x", 3},
      {"a prefix sign joins the digit after it", "\u06001x", 3},
      {"hangul jamo join", "\u1100\u1161x", 6},
      {"a flag is two indicators", "\U0001F1E9\U0001F1EAx", 8},
      {"zwj joins two emoji", "\U0001F468\u200d\U0001F469x", 11},
      {"c1 control alone", "\u0085x", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int width = -1;
    EXPECT_EQ(ansi::ClusterLength(c.text, 0, &width), c.bytes);
  }
}

// A cut falls between clusters, never inside one. Zero-width marks after the last kept letter
// still belong to it, and an escape that ends a style survives the cut so that the colour does not
// run on into later text.
TEST(Width, TruncatesAtTheLastWholeCell) {
  struct Case {
    const char* name;
    std::string line;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"fits", "abc", 3, "abc"},
      {"plain cut", "abcdef", 4, "abcd"},
      {"wide char does not half fit", "日本語", 5, "日本"},
      {"combining mark stays with its letter", "ae\u0301b", 2, "ae\u0301"},
      {"emoji sequence whole or not at all", "a👨\u200d👩\u200d👧", 2, "a"},
      {"styled cut closes the style", "\x1b[31mabcdef\x1b[0m", 3, "\x1b[31mabc\x1b[0m"},
      {"zero width", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Truncate(c.line, c.width), c.want);
    // At most, not exactly: "日本語" cut to 5 gives 4 cells, since the third character needs two. A
    // caller that needs a fixed width has to pad the result.
    EXPECT_LE(Width(Truncate(c.line, c.width)), c.width);
  }
  // Both kinds of sequence go: the style codes and the OSC 8 link, including its payload and its
  // terminator.
  EXPECT_EQ(StripAnsi("\x1b[1ma\x1b[0m\x1b]8;;x\x1b\\b"), "ab");
}

}  // namespace
}  // namespace zelvo::tui
