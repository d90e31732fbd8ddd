/*
 * Checks that WrapLine turns a line of text and a width in cells into the offsets where its rows
 * start.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/widgets/soft_wrap.h"

namespace zelvo::tui::softwrap {
namespace {

TEST(SoftWrap, RowStartsFollowTheWrapRules) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<uint32_t> starts;
  };
  // Offsets count bytes, not cells. In the wide case "ab" takes bytes 0 and 1, and each wide
  // character takes three, so rows start at 2 and 5.
  const Case cases[] = {
      {"fits", "one two", 8, {0}},
      {"breaks after the last space that fits", "one two three", 8, {0, 8}},
      {"a word longer than the row is split", "abcdefg", 4, {0, 4}},
      {"a full last row gets an empty row for the cursor", "abcd", 4, {0, 4}},
      {"a wide cluster never straddles the edge", "ab\u65e5\u672c", 3, {0, 2, 5}},
      {"a combining mark stays with its letter", "abce\u0301f", 4, {0, 6}},
      {"empty", "", 4, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapLine(c.text, c.width), c.starts);
  }
}

}  // namespace
}  // namespace zelvo::tui::softwrap
