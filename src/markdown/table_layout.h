// Tables laid out for a terminal: columns fitted to the width, cells
// word-wrapped inside their columns, a rule under the header, and a "…"
// column where not even the narrowest columns all fit.
//
//   | a | b |          a │ b
//   |---|--:|    →    ───┼──
//   | x | 1 |          x │ 1
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/styled_text.h"

namespace zelvo::markdown {

struct TableCell {
  std::vector<Span> spans;
  int width = 0;  // display columns of its text on one line
};

struct TableRow {
  std::vector<TableCell> cells;  // may be fewer than the table's columns
  bool header = false;
};

struct Table {
  std::vector<TableRow> rows;
  std::vector<uint8_t> align;  // per column: 'l', 'c', 'r' or 0 (left)
};

// How the table's frame is drawn.
struct TableMarks {
  Attr border;
  std::string rule = "─";  // one column of the rule under the header
};

// Column widths for the natural widths `nat` in `budget` columns: narrow
// columns keep their width, the others share what is left evenly; every
// column gets at least one.
std::vector<int> FitColumns(const std::vector<int>& nat, int budget);

// Lays `table` out in `width` columns and gives each line, trailing spaces
// removed, to `emit`. A table without columns gives no line.
void LayoutTable(const Table& table, int width, const TableMarks& marks, SgrCache& sgr,
                 const std::function<void(std::string_view line)>& emit);

}  // namespace zelvo::markdown
