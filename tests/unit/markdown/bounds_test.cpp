/*
 * Checks the guard placed before the Markdown renderer. TooCostly must return nothing for ordinary
 * text and some reason for inputs whose shape makes the work grow faster than their length.
 * RenderBounded is then run on both kinds, to see that it formats or falls back to plain text
 * while keeping to the line width and a fixed output size. Repeat and Table build the inputs, and
 * PlainText is tested alone for its wrapping.
 */
#include "markdown/bounds.h"

#include <gtest/gtest.h>

#include <string>

#include "tui/color.h"
#include "tui/width.h"

namespace zelvo::markdown {
namespace {

constexpr size_t kLimit = 128 * 1024;

// Adds whole units only, so the result may end short of size but never passes it. The unit must
// not be empty, or the loop would never end.
std::string Repeat(std::string_view unit, size_t size) {
  std::string out;
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// Each "|a" is two bytes, so twice the column count gives exactly that many cells: 3 columns make
// "|a|a|a|". Body rows are copied as given, so their cell count may differ from the header's.
std::string Table(int columns, int rows, std::string_view row, std::string_view eol = "\n") {
  std::string md = Repeat("|a", static_cast<size_t>(columns) * 2) + "|" + std::string(eol);
  md += Repeat("|-", static_cast<size_t>(columns) * 2) + "|" + std::string(eol);
  for (int i = 0; i < rows; ++i) md += std::string(row) + std::string(eol);
  return md;
}

// A long message of every ordinary element.
std::string Ordinary() {
  return Repeat(
      "## Status\n\nThe *new* layer is **live**; the `sync` job moves the rest. See "
      "[the runbook](https://example.com/runbook) and ~~ignore~~ the old one.\n\n"
      "> Keep the old keys.\n\n- prepare\n- copy\n  - verify\n  - [x] compare\n\n"
      "1. stop\n2. flip\n\n```sh\nrsync -a /srv/old/ /srv/new/\n```\n\n"
      "| host | state | note |\n|:-----|:-----:|-----:|\n| db1 | done | 12 GB |\n\n---\n\n",
      kLimit);
}

TEST(BoundsTest, OrdinaryTextIsWithinBounds) {
  struct Case {
    const char* name;
    std::string md;
  };
  const Case cases[] = {
      {"every element up to the limit", Ordinary()},
      {"plain words", Repeat("Just words of an ordinary letter.\n\n", kLimit)},
      {"a thematic break of dashes is no list", Repeat("- ", kLimit)},
      {"a deep but sane list", "- a\n  - b\n    - c\n      - d\n        - e\n"},
      {"a table of 200 rows", Table(3, 200, "|x|y|z|")},
      {"pipes without a table", Repeat("|", kLimit)},
      {"a code block of 16 KiB", "```\n" + Repeat("x = a * b & c[i] <d>;\n", 16 * 1024) + "```\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TooCostly(c.md), std::nullopt);
  }
}

TEST(BoundsTest, SuperLinearInputsAreRecognised) {
  struct Case {
    const char* name;
    std::string md;
  };
  std::string deep;
  // Item d is indented by 2d spaces, so n items take n*n + 3n bytes: the loop ends after 361
  // items, at 131404 bytes.
  for (int d = 0; deep.size() < kLimit; ++d)
    deep += std::string(2 * static_cast<size_t>(d), ' ') + "- a\n";
  // Small inputs can cost much: 200 columns over 3000 rows of "x" are 6804 bytes with LF, yet they
  // stand for 600000 cells.
  const Case cases[] = {
      {"a table of 20000 columns", Table(20000, 1, "|x|")},
      {"a header wide for its delimiter row", "a\n" + Repeat("-|", 16000) + "\n"},
      {"a wide header over many one-cell rows", Table(200, 3000, "x")},
      {"a wide header over rows, CRLF", Table(200, 3000, "x", "\r\n")},
      {"many narrow rows", Table(2, 20000, "|x|y|")},
      {"a body row of many pipes", "|a|\n|-|\n" + Repeat("|", 8192) + "\n"},
      {"deep list on one line", Repeat("- ", 200) + "x"},
      {"deep quotes", std::string(kLimit, '>') + " x"},
      {"deep ordered list", Repeat("1. ", 300) + "x"},
      {"a real deep list", deep},
      {"open brackets", std::string(kLimit, '[')},
      {"link openers", Repeat("[a](", kLimit)},
      {"emphasis runs", Repeat("*_", kLimit)},
      {"strikethrough runs", Repeat("~a", kLimit)},
      {"entities", Repeat("&#", kLimit)},
      {"e-mail addresses", Repeat("a@b.", 16 * 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(TooCostly(c.md), std::nullopt);
  }
}

TEST(BoundsTest, BoundedRenderFallsBackToCleanPlainText) {
  const std::string md = Repeat("[", 40000) + "\n\x1b]52;c;AAAA\x07tail\tend\n";
  const Rendered r = RenderBounded(md, {.width = 30, .profile = tui::ColorProfile::kTrueColor});
  EXPECT_FALSE(r.formatted);
  EXPECT_EQ(r.text.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.text.find('\x07'), std::string::npos);
  // Steps through the lines; the last one may lack a line feed, so its end is the end of the text.
  for (size_t at = 0, next; at < r.text.size(); at = next + 1) {
    next = r.text.find('\n', at);
    if (next == std::string::npos) next = r.text.size();
    EXPECT_LE(tui::Width(r.text.substr(at, next - at)), 30);
  }
  EXPECT_NE(r.text.find("tail    end"), std::string::npos);

  const Rendered ok = RenderBounded("# Hi", {.width = 30, .profile = tui::ColorProfile::kNone});
  EXPECT_TRUE(ok.formatted);
  EXPECT_EQ(tui::StripAnsi(ok.text), "# Hi");
}

// What a message costs once laid out grows with its length, never with its
// length times the width: a rule or a table row is a whole screen line.
TEST(BoundsTest, LaidOutSizeStaysBoundedAtAnyWidth) {
  constexpr size_t kMaxLaidOut = size_t{4} << 20;
  struct Case {
    const char* name;
    std::string md;
    int formatted_at_200;  // 1, 0, or -1: either
  };
  std::string row = "|";
  for (int i = 0; i < 40; ++i) row += "c|";
  // The flood holds 26214 rules. At width 200 a rule is 200 three-byte characters, so all of them
  // would need over 15 MB and the text must fall back. Headings do not fill their line and stay
  // formatted.
  const Case cases[] = {
      {"ordinary", Ordinary(), 1},
      {"a flood of rules", Repeat("---\n\n", kLimit), 0},
      {"rules without blank lines", Repeat("***\n", kLimit), 0},
      {"a flood of headings", Repeat("# h\n", kLimit), 1},
      {"a wide table", Table(40, 250, row), -1},
      {"a long table", Table(3, 3900, "|x|y|z|"), -1},
  };
  for (const Case& c : cases) {
    for (int width : {40, 80, 200, 300}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      const Rendered r = RenderBounded(
          c.md, {.width = width, .profile = tui::ColorProfile::kTrueColor, .style = nullptr});
      EXPECT_LE(r.text.size(), kMaxLaidOut);
      // The choice between the two forms depends on the width, so it is pinned at one width only.
      if (width == 200 && c.formatted_at_200 >= 0) {
        EXPECT_EQ(r.formatted, c.formatted_at_200 == 1);
      }
    }
  }
}

TEST(BoundsTest, PlainTextKeepsLinesAndWrapsWords) {
  // "one two" takes 7 of 8 cells and "three" no longer fits, so the space between them becomes the
  // break. A word wider than the line is cut at the width.
  EXPECT_EQ(PlainText("one two three\n\nfour", 8), "one two\nthree\n\nfour");
  EXPECT_EQ(PlainText("abcdefghij", 4), "abcd\nefgh\nij");
  EXPECT_EQ(PlainText("", 10), "");
}

}  // namespace
}  // namespace zelvo::markdown
