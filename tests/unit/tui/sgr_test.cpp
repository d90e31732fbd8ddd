// The one encoder of text attributes: every styled byte on the screen comes
// from it, so equal attributes must give equal bytes in a fixed order.
#include "tui/sgr.h"

#include <gtest/gtest.h>

namespace zelvo::tui {
namespace {

TextAttrs All() {
  TextAttrs a;
  a.bold = a.faint = a.italic = a.underline = a.reverse = a.strike = true;
  a.fg = "#ff8700";
  a.bg = Color::Indexed(4);
  return a;
}

TextAttrs ColoursOnly() {
  TextAttrs a;
  a.fg = "#ff8700";
  a.bg = "#000000";
  return a;
}

TEST(SGR, EncodesAttributesInAFixedOrder) {
  struct Case {
    const char* name;
    TextAttrs attrs;
    ColorProfile profile;
    const char* want;
  };
  const Case cases[] = {
      {"nothing set", TextAttrs{}, ColorProfile::kTrueColor, ""},
      {"every attribute", All(), ColorProfile::kTrueColor, "\x1b[1;2;3;4;7;9;38;2;255;135;0;44m"},
      {"every attribute, 256 colours", All(), ColorProfile::kANSI256,
       "\x1b[1;2;3;4;7;9;38;5;208;44m"},
      {"every attribute, no colour", All(), ColorProfile::kNone, "\x1b[1;2;3;4;7;9m"},
      {"colours only, no colour", ColoursOnly(), ColorProfile::kNone, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SGR(c.attrs, c.profile), c.want);
  }
}

TEST(SGR, AppendsParametersAfterOthers) {
  TextAttrs a;
  a.italic = true;
  std::string params = "0";
  AppendSGRParams(params, a, ColorProfile::kANSI16);
  EXPECT_EQ(params, "0;3");
  std::string empty;
  AppendSGRParams(empty, TextAttrs{}, ColorProfile::kANSI16);
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace zelvo::tui
