// Frames as a terminal shows them: cut to the screen, never scrolling, and
// only the lines that changed written again.
#include "tui/renderer.h"

#include <gtest/gtest.h>

#include "support/headless_terminal.h"

namespace zelvo::tui {
namespace {

size_t Count(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

class RendererTest : public ::testing::Test {
 protected:
  // Draws a frame and returns the bytes it took.
  std::string Draw(std::string_view view) {
    std::string bytes = renderer_.Frame(view);
    term_.Write(bytes);
    return bytes;
  }

  Renderer renderer_{10, 4};
  testutil::HeadlessTerminal term_{10, 4};
};

TEST_F(RendererTest, FitsTheFrameToTheScreen) {
  Draw(
      "0123456789ABC\n"  // too wide: cut
      "日本語日本語\n"   // a wide character at the edge does not half fit
      "\x1b[31mred text that goes on\n"
      "bottom row\n"         // the last row, full width: must not scroll
      "beyond the screen");  // dropped
  EXPECT_EQ(term_.Text(),
            "0123456789\n"
            "日本語日本\n"
            "red text t\n"
            "bottom row");
  EXPECT_EQ(term_.ScrolledRows(), 0);
}

TEST_F(RendererTest, RewritesOnlyChangedLines) {
  Draw("one\ntwo\nthree\nfour");
  const std::string same = Draw("one\ntwo\nthree\nfour");
  EXPECT_EQ(same, "");

  const std::string bytes = Draw("one\nTWO!\nthree\nfour");
  EXPECT_EQ(Count(bytes, ";1H"), 1u) << "one cursor move for one changed line";
  EXPECT_NE(bytes.find("\x1b[2;1HTWO!"), std::string::npos);
  EXPECT_LT(bytes.size(), 40u);
  EXPECT_EQ(term_.Text(), "one\nTWO!\nthree\nfour");

  Draw("one\nt");  // shorter line and fewer lines: the rest is cleared
  EXPECT_EQ(term_.Text(), "one\nt");
  EXPECT_EQ(term_.ScrolledRows(), 0);
}

TEST_F(RendererTest, RedrawsEverythingAfterResizeOrInvalidate) {
  Draw("a\nb");
  term_.Write("\x1b[1;1Hgarbage from a child");
  renderer_.Invalidate();
  const std::string bytes = Draw("a\nb");
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(term_.Text(), "a\nb");

  renderer_.Resize(5, 2);
  term_.Resize(5, 2);
  Draw("abcdefgh\nxy\nz");
  EXPECT_EQ(term_.Text(), "abcde\nxy");
}

TEST_F(RendererTest, DropsControlCharacters) {
  Draw(
      "a\tb\rc\x07"
      "d\x1b[1me\x1b[0m");
  EXPECT_EQ(term_.Text(), "abcde");
  EXPECT_EQ(FitLine("\x1b[1mabcdef", 3), "\x1b[1mabc\x1b[0m");
}

// Only colours and attributes reach the terminal: a view that carries any
// other sequence (from text that escaped cleaning, or a screen that tried to
// write to the terminal itself) cannot set the title, the clipboard or the
// cursor, nor switch a mode.
TEST(FitLineTest, PassesOnlyStyleSequences) {
  struct Case {
    const char* name;
    std::string line;
    std::string want;
  };
  const Case cases[] = {
      {"colours and attributes", "\x1b[1;38;2;1;2;3mA\x1b[38:5:1mB\x1b[mC\x1b[0m",
       "\x1b[1;38;2;1;2;3mA\x1b[38:5:1mB\x1b[mC\x1b[0m"},
      {"clipboard write",
       "a\x1b]52;c;aGk=\x07"
       "b",
       "ab"},
      {"title", "a\x1b]0;owned\x1b\\b", "ab"},
      {"cursor movement", "a\x1b[2;5Hb\x1b[Ac", "abc"},
      {"screen and modes", "a\x1b[2Jb\x1b[?1049lc\x1b[?1000h", "abc"},
      {"private form ending in m", "a\x1b[>4;2mb", "ab"},
      {"zone marker", "a\x1b[3zb\x1b[3;1z", "ab"},
      {"device control string", "a\x1bP1$tx\x1b\\b", "ab"},
      {"other escape",
       "a\x1b"
       "7b\x1b"
       "8c",
       "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitLine(c.line, 10), c.want);
  }
}

}  // namespace
}  // namespace zelvo::tui
