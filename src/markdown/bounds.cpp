#include "markdown/bounds.h"

#include <algorithm>
#include <vector>

#include "markdown/styled_text.h"
#include "util/text.h"

namespace zelvo::markdown {

namespace {

// The limits, with what the parser needs at each (measured in bench_markdown).
constexpr int64_t kMaxDepth = 32;               // the parser's work per line grows with depth²
constexpr int64_t kMaxColumns = 256;            // header parsing grows with columns²
constexpr int64_t kMaxTableCells = 12'000;      // every filled-out cell is a node
constexpr int64_t kMaxTableRows = 4'000;        // rows cost more than their cells
constexpr int64_t kMaxHeaderSquares = 1 << 20;  // Σ columns²
constexpr int64_t kMaxRowSquares = 1 << 20;     // Σ cells² of body rows
constexpr int64_t kMaxDelimiters = int64_t{64} * 1024;  // each one is a stack entry and a node
constexpr int64_t kMaxDelimiterSquares = int64_t{8000} * 8000;  // pairing them within a paragraph
constexpr int64_t kMaxAtWork = 4'000'000;  // e-mail autolinks scan back through the paragraph
// Cells of the lines drawn as wide as the screen: each is a styled line of
// that many characters, kept by the message screen for as long as it shows.
constexpr int64_t kMaxWideCells = 1'000'000;

constexpr int kTabStop = 4;

// Three or more of one of "-", "*", "_" and nothing but blanks: a rule, which
// wins over a list item, so "- - -" opens no list.
bool isThematicBreak(std::string_view rest) {
  char mark = 0;
  int count = 0;
  for (char c : rest) {
    if (c == ' ' || c == '\t') continue;
    if (c != '-' && c != '*' && c != '_') return false;
    if (mark != 0 && c != mark) return false;
    mark = c;
    ++count;
  }
  return count >= 3;
}

bool isBlank(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Nesting that opens on this line: list markers and quote marks in front of
// the text, and the indentation of a list item (two columns per level).
int64_t lineDepth(std::string_view line) {
  size_t i = 0;
  int64_t depth = 0;
  int64_t indent = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
    indent += line[i] == '\t' ? kTabStop : 1;
    ++i;
  }
  for (;;) {
    size_t j = i;
    while (j < line.size() && j - i < 3 && line[j] == ' ') ++j;
    if (j >= line.size() || isThematicBreak(line.substr(j))) break;
    const char c = line[j];
    if (c == '>') {
      ++depth;
      i = j + 1;
      continue;
    }
    size_t k = j;
    if (c == '-' || c == '*' || c == '+') {
      k = j + 1;
    } else if (c >= '0' && c <= '9') {
      while (k < line.size() && k - j < 9 && line[k] >= '0' && line[k] <= '9') ++k;
      if (k >= line.size() || (line[k] != '.' && line[k] != ')')) break;
      ++k;
    } else {
      break;
    }
    if (k < line.size() && line[k] != ' ' && line[k] != '\t') break;
    ++depth;
    i = k;
  }
  // An indented marker is a deeper list item; an indented line without one
  // is a continuation or code, which opens nothing.
  if (depth > 0) depth += indent / 2;
  return depth;
}

bool isInlineDelimiter(char c) {
  switch (c) {
    case '[':
    case ']':
    case '(':
    case ')':
    case '!':
    case '<':
    case '*':
    case '_':
    case '~':
    case '&':
    case '\\':
      return true;
    default:
      return false;
  }
}

// A table's delimiter row: only "|", ":", "-" and blanks, with a "-" and a "|".
bool isDelimiterRow(std::string_view line) {
  bool dash = false;
  bool pipe = false;
  for (char c : line) {
    if (c == '-') {
      dash = true;
    } else if (c == '|') {
      pipe = true;
    } else if (c != ':' && c != ' ' && c != '\t') {
      return false;
    }
  }
  return dash && pipe;
}

struct Block {
  int64_t bytes = 0;
  int64_t delimiters = 0;
  int64_t ats = 0;
  int64_t lines = 0;
  int64_t lastCells = 0;  // cells of the previous line
  int64_t columns = 0;    // of the table the block is in; 0 outside a table
};

void closeBlock(Block& b, Cost& cost) {
  cost.delimiterSquares += b.delimiters * b.delimiters;
  cost.atWork += b.ats * b.bytes;
  b = Block{};
}

}  // namespace

Cost Measure(std::string_view md) {
  Cost cost;
  Block block;
  size_t start = 0;
  while (start <= md.size()) {
    size_t end = start;
    while (end < md.size() && md[end] != '\n' && md[end] != '\r') ++end;
    const std::string_view line = md.substr(start, end - start);
    // "\r\n" ends one line, as for the parser.
    start = end + (end + 1 < md.size() && md[end] == '\r' && md[end + 1] == '\n' ? 2 : 1);

    if (isBlank(line)) {
      closeBlock(block, cost);
      if (start > md.size()) break;
      continue;
    }
    cost.maxDepth = std::max(cost.maxDepth, lineDepth(line));

    int64_t cells = 1;
    int64_t delimiters = 0;
    int64_t ats = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '|' && (i == 0 || line[i - 1] != '\\')) ++cells;
      if (isInlineDelimiter(c)) ++delimiters;
      if (c == '@') ++ats;
    }
    block.bytes += static_cast<int64_t>(line.size()) + 1;
    block.delimiters += delimiters;
    block.ats += ats;
    cost.delimiters += delimiters;

    if (block.columns > 0) {
      // A body row: filled out (or cut) to the header's columns.
      ++cost.tableRows;
      ++cost.wideLines;
      cost.tableCells += block.columns;
      cost.rowSquares += cells * cells;
    } else if (block.lines > 0 && isDelimiterRow(line)) {
      // The line above is the header; the parser reads both whatever their
      // cell counts, so the wider one counts.
      block.columns = std::max(cells, block.lastCells);
      cost.maxColumns = std::max(cost.maxColumns, block.columns);
      cost.headerSquares += block.columns * block.columns;
      cost.tableCells += block.columns;
      ++cost.tableRows;
      cost.wideLines += 2;  // the header and the line under it
    } else {
      size_t j = 0;
      while (j < line.size() && j < 3 && line[j] == ' ') ++j;
      if (isThematicBreak(line.substr(j))) ++cost.wideLines;
    }
    block.lastCells = cells;
    ++block.lines;
    if (start > md.size()) break;
  }
  closeBlock(block, cost);
  return cost;
}

std::optional<std::string> TooCostly(const Cost& c) {
  if (c.maxDepth > kMaxDepth) return "nested too deeply";
  if (c.maxColumns > kMaxColumns) return "a table too wide";
  if (c.tableCells > kMaxTableCells || c.tableRows > kMaxTableRows ||
      c.headerSquares > kMaxHeaderSquares || c.rowSquares > kMaxRowSquares) {
    return "tables too large";
  }
  if (c.delimiters > kMaxDelimiters || c.delimiterSquares > kMaxDelimiterSquares) {
    return "too many brackets or emphasis marks";
  }
  if (c.atWork > kMaxAtWork) return "too many addresses";
  return std::nullopt;
}

std::optional<std::string> TooCostly(std::string_view md) { return TooCostly(Measure(md)); }

std::optional<std::string> TooWide(const Cost& c, int width) {
  if (c.wideLines * std::max(width, 1) > kMaxWideCells) return "too many rules or table rows";
  return std::nullopt;
}

std::string PlainText(std::string_view text, int width) {
  const std::string clean = DrawnText(text);
  std::vector<Span> spans;
  std::string line;
  size_t start = 0;
  while (start <= clean.size()) {
    size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    line.clear();
    for (size_t i = start; i < end; ++i) {
      if (clean[i] == '\t') {
        line.append(static_cast<size_t>(kTabStop), ' ');
      } else {
        line += clean[i];
      }
    }
    if (!line.empty()) AddSpan(spans, line, Attr{});
    if (end >= clean.size()) break;
    spans.push_back(Span{"", Attr{}, true});
    start = end + 1;
  }
  std::string out;
  out.reserve(clean.size() + clean.size() / 8 + 64);
  SgrCache sgr(tui::ColorProfile::kNone);
  Wrap(spans, std::max(width, 1), sgr, [&out](std::string_view text, int) {
    out += text;
    out += '\n';
  });
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

Rendered RenderBounded(std::string_view md, const Options& options) {
  const Cost cost = Measure(md);
  if (!TooCostly(cost) && !TooWide(cost, options.width)) {
    if (auto r = Render(md, options)) return {*std::move(r), true};
  }
  return {PlainText(md, options.width), false};
}

}  // namespace zelvo::markdown
