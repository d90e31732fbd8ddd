/*
 * Builds the renderer's two looks from two tables of colours. Build turns a Palette into a Style
 * and adds the bold, italic, underline and strike flags that both share, so the looks differ in
 * colour only. Dark and Light each make their Style on the first call and then return the same
 * object.
 */
#include "markdown/style.h"

namespace zelvo::markdown {
namespace {

Attr Fg(const char* color) {
  Attr a;
  a.fg = tui::Color(color);
  return a;
}

// The colours an element of the message is drawn in.
struct Palette {
  // Indexed by heading level less one.
  const char* heading[6];
  const char* code;
  const char* code_bg;
  const char* code_block;
  const char* html;
  const char* link;
  const char* image;
  const char* url;
  const char* quote_bar;
  const char* list_marker;
  const char* task_done;
  const char* task_open;
  const char* rule;
};

// Fields not set here, such as the plain text attribute and the marks, keep the defaults of Style.
// A new coloured element needs a field in Palette, a value in both palettes and a line here.
Style Build(const Palette& p) {
  Style s;
  for (int i = 0; i < 6; ++i) {
    s.heading[i] = Fg(p.heading[i]);
    s.heading[i].bold = true;
  }
  s.heading[0].underline = true;
  s.emph.italic = true;
  s.strong.bold = true;
  s.strike.strike = true;
  s.code = Fg(p.code);
  s.code.bg = tui::Color(p.code_bg);
  s.code_block = Fg(p.code_block);
  s.html = Fg(p.html);
  s.link = Fg(p.link);
  s.link.underline = true;
  s.image = Fg(p.image);
  s.url = Fg(p.url);
  s.quote_bar = Fg(p.quote_bar);
  s.list_marker = Fg(p.list_marker);
  s.task_done = Fg(p.task_done);
  s.task_open = Fg(p.task_open);
  s.rule = Fg(p.rule);
  // Table borders have no colour of their own and follow the rules.
  s.table_border = Fg(p.rule);
  s.table_header.bold = true;
  return s;
}

// The initialisers must keep the order of the fields in Palette. One left out still compiles, as a
// null pointer that Build would hand to tui::Color.
constexpr Palette kDark = {
    .heading = {"#ff87d7", "#87afff", "#87d7af", "#d7af87", "#d7af87", "#d7af87"},
    .code = "#ff8787",
    .code_bg = "#303030",
    .code_block = "#afd7af",
    .html = "#8a8a8a",
    .link = "#5fafff",
    .image = "#af87ff",
    .url = "#6c6c6c",
    .quote_bar = "#6c6c6c",
    .list_marker = "#87afff",
    .task_done = "#87d787",
    .task_open = "#8a8a8a",
    .rule = "#4e4e4e",
};

// Every colour that carries text reads at 4.5:1 or more on white and on a
// light grey; rules and borders only separate, so they stay lighter.
constexpr Palette kLight = {
    .heading = {"#a3195b", "#1f4f99", "#0b6646", "#7a4a00", "#7a4a00", "#7a4a00"},
    .code = "#a0302a",
    .code_bg = "#eceeec",
    .code_block = "#2f5f2f",
    .html = "#5f5f5f",
    .link = "#0a58a8",
    .image = "#6a3fa0",
    .url = "#5f5f5f",
    .quote_bar = "#666666",
    .list_marker = "#1f4f99",
    .task_done = "#1e6b2e",
    .task_open = "#5f5f5f",
    .rule = "#9a9a9a",
};

}  // namespace

// The local static is set up once even when several threads call at the same time, and the
// reference stays valid until the program exits, so a renderer may hold on to it.
const Style& Dark() {
  static const Style style = Build(kDark);
  return style;
}

const Style& Light() {
  static const Style style = Build(kLight);
  return style;
}

}  // namespace zelvo::markdown
