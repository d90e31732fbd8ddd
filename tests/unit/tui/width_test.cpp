// Measuring and cutting text: cells, not bytes or code points.
#include "tui/width.h"

#include <gtest/gtest.h>

#include "tui/zone.h"

namespace zelvo::tui {
namespace {

TEST(Width, CountsCells) {
  struct Case {
    const char* name;
    std::string text;
    int width;
  };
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
  EXPECT_EQ(Height(""), 1);
  EXPECT_EQ(Height("a\nb\n"), 3);
}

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
    EXPECT_LE(Width(Truncate(c.line, c.width)), c.width);
  }
  EXPECT_EQ(StripAnsi("\x1b[1ma\x1b[0m\x1b]8;;x\x1b\\b"), "ab");
}

}  // namespace
}  // namespace zelvo::tui
