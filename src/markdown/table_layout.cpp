/*
 * Lays a table out in two passes: the first measures the widest cell of each column, the second
 * wraps every row to the chosen widths and emits it line by line. Widths stay natural when the
 * table fits; otherwise FitColumns shares out the space, after trailing columns have been cut if
 * there are too many. Separators, rule and "…" column must agree in width, or the lines no longer
 * align.
 */
#include "markdown/table_layout.h"

#include <algorithm>
#include <numeric>

namespace zelvo::markdown {
namespace {

constexpr int kMinColumn = 3;  // narrowest column when columns must shrink
constexpr std::string_view kColumnSep = " │ ";
// Display columns, not bytes: "│" takes several bytes in UTF-8. kRuleCross has to be just as wide.
constexpr int kColumnSepWidth = 3;
constexpr std::string_view kRuleCross = "─┼─";

void AppendRepeated(std::string& out, std::string_view s, int n) {
  for (int i = 0; i < n; ++i) out += s;
}

// Pads by line.width, since the text also holds SGR sequences that take no columns. When centring,
// an odd column goes right: a pad of 5 becomes 2 and 3.
void AppendAligned(std::string& out, const Line& line, int width, uint8_t align) {
  const int pad = std::max(width - line.width, 0);
  const int left = align == 'r' ? pad : align == 'c' ? pad / 2 : 0;
  out.append(static_cast<size_t>(left), ' ');
  out += line.text;
  out.append(static_cast<size_t>(pad - left), ' ');
}

}  // namespace

// Goes from narrowest to widest, so that what a narrow column leaves unused raises the share of
// the later ones. For widths 20, 4, 10 and budget 24: 4 takes 4 of a fair 8, 10 takes its fair 10,
// and 20 gets the remaining 10. The minimum of one can push the sum past a budget smaller than the
// number of columns.
std::vector<int> FitColumns(const std::vector<int>& nat, int budget) {
  std::vector<size_t> order(nat.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nat[a] < nat[b]; });
  std::vector<int> w(nat.size(), 1);
  int left = budget;
  for (size_t i = 0; i < order.size(); ++i) {
    const int fair = left / static_cast<int>(order.size() - i);
    w[order[i]] = std::max(std::min(std::max(nat[order[i]], 1), fair), 1);
    left -= w[order[i]];
  }
  return w;
}

void LayoutTable(const Table& t, int avail, const TableMarks& marks, SgrCache& sgr,
                 const std::function<void(std::string_view line)>& emit) {
  size_t ncols = t.align.size();
  for (const TableRow& r : t.rows) ncols = std::max(ncols, r.cells.size());
  if (ncols == 0) return;
  avail = std::max(avail, 1);
  std::vector<int> nat(ncols, 0);
  for (const TableRow& r : t.rows) {
    for (size_t c = 0; c < r.cells.size(); ++c) nat[c] = std::max(nat[c], r.cells[c].width);
  }
  // Capped so that the count fits an int.
  const auto cols = static_cast<int>(std::min<size_t>(ncols, 1 << 20));
  long long natural = kColumnSepWidth * static_cast<long long>(cols - 1);
  for (int w : nat) natural += std::max(w, 1);
  size_t shown = ncols;
  bool more = false;
  std::vector<int> widths;
  if (natural <= avail) {
    for (int w : nat) widths.push_back(std::max(w, 1));
  } else {
    if (static_cast<long long>(cols) * (kMinColumn + kColumnSepWidth) - kColumnSepWidth > avail) {
      // Too many columns even at their narrowest: show what fits and a "…" column.
      more = true;
      // Each shown column costs 3 plus a separator of 3, and the "…" costs 1. Four columns need
      // 21; with 20 available, (20 - 1) / 6 shows 3, and the budget is 20 - 6 - 4 = 10.
      shown = static_cast<size_t>(std::max((avail - 1) / (kMinColumn + kColumnSepWidth), 1));
    }
    const int budget =
        avail - kColumnSepWidth * static_cast<int>(shown - 1) - (more ? kColumnSepWidth + 1 : 0);
    widths = FitColumns(std::vector<int>(nat.begin(), nat.begin() + static_cast<long>(shown)),
                        std::max(budget, static_cast<int>(shown)));
  }
  const std::string sep = sgr.Paint(kColumnSep, marks.border);
  const std::string ellipsis = sep + sgr.Paint("…", marks.border);
  std::vector<std::vector<Line>> cells(shown);
  std::string line;
  for (const TableRow& r : t.rows) {
    size_t height = 1;
    for (size_t c = 0; c < shown; ++c) {
      cells[c].clear();
      // A row with fewer cells leaves the rest empty, and they are padded like blank lines below.
      if (c < r.cells.size()) cells[c] = Wrap(r.cells[c].spans, widths[c], sgr);
      height = std::max(height, cells[c].size());
    }
    const Line empty;
    for (size_t i = 0; i < height; ++i) {
      line.clear();
      for (size_t c = 0; c < shown; ++c) {
        if (c > 0) line += sep;
        const Line& piece = i < cells[c].size() ? cells[c][i] : empty;
        AppendAligned(line, piece, widths[c], c < t.align.size() ? t.align[c] : 0);
      }
      // The "…" marks only the first line of a row; its other lines carry just the separator.
      if (more) line += i == 0 ? ellipsis : sep;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      // The buffer is reused for the next line, so emit must copy what it wants to keep.
      emit(line);
    }
    if (r.header) {
      std::string rule;
      for (size_t c = 0; c < shown; ++c) {
        if (c > 0) rule += kRuleCross;
        AppendRepeated(rule, marks.rule, widths[c]);
      }
      if (more) {
        rule += kRuleCross;
        rule += marks.rule;
      }
      emit(sgr.Paint(rule, marks.border));
    }
  }
}

}  // namespace zelvo::markdown
