// The renderer's "dark" style: attributes of every element and the marks
// drawn for lists, quotes, rules and tables. Made for a dark background.
#pragma once

#include <string>

#include "markdown/styled_text.h"

namespace zelvo::markdown {

struct DarkStyle {
  Attr text;
  Attr heading[6];
  Attr emph;
  Attr strong;
  Attr strike;
  Attr code;        // inline code
  Attr code_block;  // fenced and indented code
  Attr html;        // raw HTML, shown as text
  Attr link;        // the text of a link
  Attr image;       // the alt text of an image
  Attr url;         // the address after a link or image
  Attr quote_bar;
  Attr list_marker;
  Attr task_done;
  Attr task_open;
  Attr rule;
  Attr table_border;
  Attr table_header;

  std::string quote_mark = "│";
  std::string bullets[3] = {"•", "◦", "▪"};
  std::string task_done_mark = "[✓]";
  std::string task_open_mark = "[ ]";
  std::string rule_char = "─";
  std::string code_indent = "  ";
};

// The style, built once.
const DarkStyle& Dark();

}  // namespace zelvo::markdown
