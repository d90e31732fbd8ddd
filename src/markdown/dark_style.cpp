/*
 * Fills one set of text attributes for a dark background: Build sets colours and flags in code,
 * and Dark hands out a single shared copy, made on the first call. What Build leaves alone, such
 * as the attribute of plain text and all the marks, keeps the defaults given in the struct.
 */
#include "markdown/dark_style.h"

namespace zelvo::markdown {
namespace {

Attr Fg(const char* color) {
  Attr a;
  a.fg = tui::Color(color);
  return a;
}

DarkStyle Build() {
  DarkStyle s;
  const char* heading_colors[6] = {"#ff87d7", "#87afff", "#87d7af",
                                   "#d7af87", "#d7af87", "#d7af87"};
  for (int i = 0; i < 6; ++i) {
    s.heading[i] = Fg(heading_colors[i]);
    s.heading[i].bold = true;
  }
  s.heading[0].underline = true;
  s.emph.italic = true;
  s.strong.bold = true;
  s.strike.strike = true;
  s.code = Fg("#ff8787");
  s.code.bg = tui::Color("#303030");
  s.code_block = Fg("#afd7af");
  s.html = Fg("#8a8a8a");
  s.link = Fg("#5fafff");
  s.link.underline = true;
  s.image = Fg("#af87ff");
  s.url = Fg("#6c6c6c");
  s.quote_bar = Fg("#6c6c6c");
  s.list_marker = Fg("#87afff");
  s.task_done = Fg("#87d787");
  s.task_open = Fg("#8a8a8a");
  s.rule = Fg("#4e4e4e");
  s.table_border = Fg("#4e4e4e");
  s.table_header.bold = true;
  return s;
}

}  // namespace

const DarkStyle& Dark() {
  static const DarkStyle style = Build();
  return style;
}

}  // namespace zelvo::markdown
