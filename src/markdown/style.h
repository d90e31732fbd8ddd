// The renderer's styles: attributes of every element and the marks drawn for
// lists, quotes, rules and tables. "Dark" is made for a dark background,
// "Light" for a light one; the marks are the same in both.
#pragma once

#include <string>

#include "markdown/styled_text.h"

namespace zelvo::markdown {

struct Style {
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

// The styles, each built once.
const Style& Dark();
const Style& Light();

}  // namespace zelvo::markdown
