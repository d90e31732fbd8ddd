// Column fitting and the table's frame, apart from the Markdown around it.
#include "markdown/table_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::markdown {
namespace {

TEST(FitColumns, NarrowColumnsKeepTheirWidthTheOthersShare) {
  struct Case {
    const char* name;
    std::vector<int> natural;
    int budget;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"everything fits", {3, 5}, 20, {3, 5}},
      {"the wide one shrinks", {3, 40}, 20, {3, 17}},
      {"two wide ones share evenly", {30, 2, 30}, 20, {9, 2, 9}},
      {"an empty column still takes one", {0, 10}, 5, {1, 4}},
      {"a budget below one each", {10, 10, 10}, 2, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitColumns(c.natural, c.budget), c.want);
  }
}

TableCell Cell(std::string text) {
  TableCell c;
  c.width = static_cast<int>(text.size());
  if (!text.empty()) c.spans.push_back({std::move(text), Attr{}, false});
  return c;
}

// A row shorter than the header is filled with blanks; the border and the
// rule under the header are painted in the border's colour; no line ends in
// spaces.
TEST(LayoutTable, FillsShortRowsAndPaintsTheFrame) {
  Table t;
  t.align = {'l', 'r'};
  t.rows.push_back({{Cell("name"), Cell("n")}, true});
  t.rows.push_back({{Cell("ab")}, false});
  t.rows.push_back({{Cell("c"), Cell("10")}, false});
  TableMarks marks;
  marks.border.fg = tui::Color::Indexed(1);
  SgrCache sgr(tui::ColorProfile::kANSI16);
  std::vector<std::string> lines;
  LayoutTable(t, 40, marks, sgr, [&](std::string_view line) { lines.emplace_back(line); });
  const std::string sep = "\x1b[31m │ \x1b[0m";
  const std::vector<std::string> want = {
      "name" + sep + " n",
      "\x1b[31m─────┼───\x1b[0m",
      "ab  " + sep,
      "c   " + sep + "10",
  };
  EXPECT_EQ(lines, want);
}

TEST(LayoutTable, NoColumnsNoLines) {
  SgrCache sgr(tui::ColorProfile::kNone);
  int lines = 0;
  LayoutTable(Table{}, 40, TableMarks{}, sgr, [&](std::string_view) { ++lines; });
  EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace zelvo::markdown
