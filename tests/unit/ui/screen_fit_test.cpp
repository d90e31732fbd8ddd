// What gives way when a frame is taller or wider than the terminal, in
// order: blank rows, the padding rows of panels, the rows of the tallest
// round panel, box edges (errors first), then rows from the top; the title
// and the last three rows stay.
#include "ui/screen_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::ui {
namespace {

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\n" : "") + lines[i];
  return out;
}

TEST(ScreenFitTest, WhatGivesWayFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> frame;
    int width, height;
    std::vector<std::string> want;
  };
  const std::vector<std::string> list = {"title", "",     "╭──╮", "│  │", "│a │", "│b │",
                                         "│c │",  "│  │", "╰──╯", "",     "┌──┐", "│e │",
                                         "└──┘",  "",     "keys", "help", "st"};
  const Case cases[] = {
      {"fits: untouched", {"title", "", "help"}, 10, 3, {"title", "", "help"}},
      {"blank rows, bottom-most first",
       list,
       10,
       15,
       {"title", "", "╭──╮", "│  │", "│a │", "│b │", "│c │", "│  │", "╰──╯", "┌──┐", "│e │", "└──┘",
        "keys", "help", "st"}},
      {"then the panel's padding rows",
       list,
       10,
       12,
       {"title", "╭──╮", "│a │", "│b │", "│c │", "╰──╯", "┌──┐", "│e │", "└──┘", "keys", "help",
        "st"}},
      {"then the list's rows, bottom-most first, before the error",
       list,
       10,
       10,
       {"title", "╭──╮", "│a │", "╰──╯", "┌──┐", "│e │", "└──┘", "keys", "help", "st"}},
      {"then the error's edges, keeping its text",
       list,
       10,
       8,
       {"title", "╭──╮", "│a │", "╰──╯", "│e │", "keys", "help", "st"}},
      {"then rows from the top, the title and the last three kept",
       list,
       10,
       5,
       {"title", "│e │", "keys", "help", "st"}},
      {"fewer rows than the kept ones: the bottom-most", list, 10, 2, {"help", "st"}},
      {"too wide: cut", {"title", "0123456789abc"}, 10, 5, {"title", "0123456789"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitToScreen(join(c.frame), c.width, c.height), join(c.want));
  }
}

}  // namespace
}  // namespace zelvo::ui
