// Styled blocks, joins and placement as they come out at a fixed size, and
// colours at every profile.
#include "tui/style.h"

#include <gtest/gtest.h>

#include <map>

namespace zelvo::tui {
namespace {

// The got field holds finished text, rendered while the table is being built. A test must
// therefore install its ScopedColorProfile before it declares the cases, or they would render in
// whatever profile the process has.
struct Golden {
  const char* name;
  std::string got;
  const char* want;
};

// Layout first: with no colour the output is plain text, so the cases read as
// the screen would.
TEST(Style, RendersBlocks) {
  ScopedColorProfile plain(ColorProfile::kNone);
  // Padding takes the vertical amount first, then the horizontal one. "hello" is 5 cells, and 2
  // more on each side make the 9 cells between the corners.
  const Style panel = Style().Padding(1, 2).Border(RoundedBorder());
  // Width covers the padding but not the border. Width(10) on this style leaves 8 cells for text,
  // which "a bb ccc" fills exactly, so "dddd" starts a new row.
  const Style box = Style().Padding(0, 1).Border(NormalBorder());
  // When spare space can't be halved, centring puts the odd cell on the right: "ab" in 7 cells has
  // 5 to spare and gets 2 before it and 3 after. Height includes padding but never cuts: Height(3)
  // with a padding row above and below still keeps all three text lines and comes out 5 rows high.
  // MaxWidth works on the finished block, so it cuts the border too.
  const std::vector<Golden> cases = {
      {"rounded border and padding", panel.Render("hello"),
       "╭─────────╮\n"
       "│         │\n"
       "│  hello  │\n"
       "│         │\n"
       "╰─────────╯"},
      {"double border, several lines", Style().Padding(1, 3).Border(DoubleBorder()).Render("ab\nc"),
       "╔════════╗\n"
       "║        ║\n"
       "║   ab   ║\n"
       "║   c    ║\n"
       "║        ║\n"
       "╚════════╝"},
      {"width wraps at spaces", box.Width(10).Render("a bb ccc dddd"),
       "┌──────────┐\n"
       "│ a bb ccc │\n"
       "│ dddd     │\n"
       "└──────────┘"},
      {"over-long words are split", Style().Width(5).Render("abcdefghij xy"),
       "abcde\n"
       "fghij\n"
       "xy   "},
      {"line breaks are kept", Style().Width(6).Render("ab\n\ncd"),
       "ab    \n"
       "      \n"
       "cd    "},
      {"height is a minimum", Style().Height(3).Padding(0, 1).Render("x"),
       " x \n"
       "   \n"
       "   "},
      {"height counts padding", Style().Height(3).Padding(1, 0).Render("x\ny\nz"),
       " \n"
       "x\n"
       "y\n"
       "z\n"
       " "},
      {"align center", Style().Width(7).Align(kCenter).Render("ab\nabcd"),
       "  ab   \n"
       " abcd  "},
      {"align right", Style().Width(6).Align(kRight).Render("ab"), "    ab"},
      {"margin outside the border", Style().Margin(1, 2).Border(NormalBorder()).Render("m"),
       "       \n"
       "  ┌─┐  \n"
       "  │m│  \n"
       "  └─┘  \n"
       "       "},
      {"some sides only", Style().Border(NormalBorder(), true, false, true, false).Render("ab"),
       "──\n"
       "ab\n"
       "──"},
      {"wide characters wrap by cells", Style().Width(6).Render("日本語の文"),
       "日本語\n"
       "の文  "},
      {"emoji and combining marks", Style().Border(NormalBorder()).Render("👍e\u0301!"),
       "┌────┐\n"
       "│👍e\u0301!│\n"
       "└────┘"},
      {"tabs become spaces", Style().Render("a\tb"), "a    b"},
      {"inline drops newlines and box", Style().Inline().Padding(2).Render("a\nb"), "ab"},
      {"max width cuts", Style().MaxWidth(3).Border(NormalBorder()).Render("abcdef"),
       "┌──\n"
       "│ab\n"
       "└──"},
      {"join horizontal top", JoinHorizontal(kTop, "a\nb\nc", " ", "xx\nyy"),
       "a xx\n"
       "b yy\n"
       "c   "},
      {"join horizontal bottom", JoinHorizontal(kBottom, "a\nb\nc", "xx"),
       "a  \n"
       "b  \n"
       "cxx"},
      {"join horizontal center", JoinHorizontal(kCenter, "a\nb\nc", "x"),
       "a \n"
       "bx\n"
       "c "},
      {"join vertical left", JoinVertical(kLeft, "ab", "abcd"),
       "ab  \n"
       "abcd"},
      {"join vertical center", JoinVertical(kCenter, "ab", "abcde"),
       " ab  \n"
       "abcde"},
      {"join vertical right with wide", JoinVertical(kRight, "日", "abc"),
       " 日\n"
       "abc"},
      {"place in the middle", Place(6, 3, kCenter, kCenter, "ab"),
       "      \n"
       "  ab  \n"
       "      "},
      {"place bottom right", Place(4, 2, kRight, kBottom, "a"),
       "    \n"
       "   a"},
      {"place leaves larger text whole", Place(2, 1, kCenter, kCenter, "abc\nd"),
       "abc\n"
       "d "},
  };
  // Each case is a comparison of two strings by now. The trace puts the case name into a failure,
  // which the bare strings would not give.
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// Paths of single stages the table above does not reach: carriage returns
// (which would move the cursor back over the block), the vertical placement
// of text in a taller block, and an inline run cut to its maximum width.
TEST(Style, RendersEachStagesOtherPaths) {
  ScopedColorProfile plain(ColorProfile::kNone);
  // The vertical split follows the same rule as the horizontal one: a single line in Height(4)
  // leaves 3 rows, 1 above and 2 below. An inline run first loses its line break, giving "abcdef",
  // and only then is cut to 3 cells.
  const std::vector<Golden> cases = {
      {"carriage returns are dropped", Style().Render("a\r\nb\r"),
       "a\n"
       "b"},
      {"text in the middle of the height", Style().Height(4).AlignVertical(kCenter).Render("x"),
       " \n"
       "x\n"
       " \n"
       " "},
      {"text at the bottom of the height", Style().Height(3).AlignVertical(kBottom).Render("x"),
       " \n"
       " \n"
       "x"},
      {"inline cut to the maximum width", Style().Inline().MaxWidth(3).Render("ab\ncdef"), "abc"},
  };
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// The frames the screens count on: Width(w) is the block without border and
// margin, so the rendered width is w plus the horizontal frame.
TEST(Style, FrameSizes) {
  struct Case {
    const char* name;
    Style style;
    // Cells of border, padding and margin, left and right together. The panel has 2 + 2 of padding
    // and 1 + 1 of border, which gives 6.
    int frame;
  };
  const Case cases[] = {
      {"panel", Style().Padding(1, 2).Border(RoundedBorder()), 6},
      {"list row", Style().Padding(0, 1), 2},
      {"error box", Style().Padding(0, 1).Border(NormalBorder()), 4},
      {"modal", Style().Padding(1, 3).Border(DoubleBorder()), 8},
      {"margins count", Style().Margin(0, 2).Padding(0, 1), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.GetHorizontalFrameSize(), c.frame);
    // The widths reach both extremes: at 1 even "word" has to be split into single cells, and at
    // 37 the 19 cells of text must be filled out to the full width.
    for (int w : {1, 10, 37}) {
      // Width includes the padding, so it is added here to leave w cells for the text itself. For
      // the panel at w = 10, Width(14) plus 2 border cells renders 16 cells, which is 10 + 6.
      const int hpad = c.style.GetHorizontalPadding();
      EXPECT_EQ(Width(c.style.Width(w + hpad).Render("word word word word")), w + c.frame);
    }
  }
}

TEST(Style, ColoursAtEveryProfile) {
  const Style accent = Style().Bold().Foreground("#3ecf9a").Background("#151b18");
  // An indexed colour is written by its index even at true colour. It is converted only for the
  // 16-colour profile, where 240 comes out as code 90.
  const Style grey = Style().Foreground(Color::Indexed(240));
  const Style red_text = Style().Foreground("#e36d6d");
  struct Case {
    ColorProfile profile;
    const char* accent;
    const char* grey;
    const char* red;
  };
  // With no colour the colour parameters go but bold stays, so the accent text still carries an
  // escape sequence while the other two come out as bare text without even a reset.
  const Case cases[] = {
      {ColorProfile::kTrueColor, "\x1b[1;38;2;62;207;154;48;2;21;27;24mhi\x1b[0m",
       "\x1b[38;5;240mx\x1b[0m", "\x1b[38;2;227;109;109mx\x1b[0m"},
      {ColorProfile::kANSI256, "\x1b[1;38;5;78;48;5;234mhi\x1b[0m", "\x1b[38;5;240mx\x1b[0m",
       "\x1b[38;5;167mx\x1b[0m"},
      {ColorProfile::kANSI16, "\x1b[1;96;40mhi\x1b[0m", "\x1b[90mx\x1b[0m", "\x1b[91mx\x1b[0m"},
      {ColorProfile::kNone, "\x1b[1mhi\x1b[0m", "x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.profile));
    // These three calls name the profile themselves, before this round installs one for the
    // process. They pass at all four profiles only if the argument wins over the process-wide
    // setting.
    EXPECT_EQ(accent.Render("hi", c.profile), c.accent);
    EXPECT_EQ(grey.Render("x", c.profile), c.grey);
    EXPECT_EQ(red_text.Render("x", c.profile), c.red);
    // The process-wide profile is what Render uses by default.
    ScopedColorProfile scoped(c.profile);
    EXPECT_EQ(accent.Render("hi"), c.accent);
  }
}

TEST(Style, PaddingAndBordersTakeTheirColours) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  // The parameters are the hex pairs of the colours below in decimal: 15, 1b, 18 becomes 21, 27,
  // 24, and 2a, 35, 30 becomes 42, 53, 48.
  const std::string bg = "\x1b[48;2;21;27;24m";
  const std::string fg = "\x1b[38;2;42;53;48m";
  const std::string r = "\x1b[0m";
  // The border takes only its own foreground and not the block's background. Padding and text
  // share the same attributes here, so " x " is one run. Each run is reset before the line break,
  // which keeps a colour from spilling into the next row.
  EXPECT_EQ(Style()
                .Background("#151b18")
                .Padding(1, 1)
                .Border(RoundedBorder())
                .BorderForeground("#2a3530")
                .Render("x"),
            fg + "╭───╮" + r + "\n" +                                  //
                fg + "│" + r + bg + "   " + r + fg + "│" + r + "\n" +  //
                fg + "│" + r + bg + " x " + r + fg + "│" + r + "\n" +  //
                fg + "│" + r + bg + "   " + r + fg + "│" + r + "\n" +  //
                fg + "╰───╯" + r);
  // Underlined text does not underline its padding.
  EXPECT_EQ(Style().Underline().Padding(0, 1).Render("u"), " \x1b[4mu\x1b[0m ");
}

TEST(Style, NestedStylesKeepTheOuterColours) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  const std::string inner = Style().Bold().Render("b");  // ends in a reset
  const std::string outer = Style().Background("#000000").Render("a" + inner + "c");
  // The reset that ends the inner text clears the outer background as well, so the outer sequence
  // has to be written again before "c". The inner "b" needs no background of its own, because the
  // outer one is still on when bold is added.
  EXPECT_EQ(outer, "\x1b[48;2;0;0;0ma\x1b[1mb\x1b[0m\x1b[48;2;0;0;0mc\x1b[0m");
}

TEST(Style, WrappedLinesCarryTheirStyles) {
  ScopedColorProfile plain(ColorProfile::kNone);
  // Sequences already in the text pass through even with no colour set. "ab cd" is 5 cells and
  // does not fit in 4, so each word gets a row. Every row closes the red before its two fill cells
  // and the next one opens it again, so the fill stays unstyled.
  EXPECT_EQ(Style().Width(4).Render("\x1b[31mab cd ef\x1b[0m"),
            "\x1b[31mab\x1b[0m  \n"
            "\x1b[31mcd\x1b[0m  \n"
            "\x1b[31mef\x1b[0m  ");
}

TEST(Style, DetectsTheColourProfile) {
  struct Case {
    const char* name;
    // The whole environment the detection sees, so the result does not depend on the terminal the
    // tests run in.
    std::map<std::string, std::string> env;
    ColorProfile want;
  };
  // Several cases set variables that disagree, to pin which one wins: NO_COLOR and a dumb terminal
  // both beat COLORTERM, and a COLORTERM value such as "yes" does not raise the profile above what
  // TERM gives.
  const std::vector<Case> cases = {
      {"truecolor",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
       ColorProfile::kTrueColor},
      {"24bit", {{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, ColorProfile::kTrueColor},
      {"256", {{"TERM", "screen-256color"}}, ColorProfile::kANSI256},
      {"16", {{"TERM", "xterm"}}, ColorProfile::kANSI16},
      {"linux console", {{"TERM", "linux"}, {"COLORTERM", "yes"}}, ColorProfile::kANSI16},
      {"NO_COLOR wins",
       {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}, {"NO_COLOR", "1"}},
       ColorProfile::kNone},
      {"empty NO_COLOR is unset", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, ColorProfile::kANSI16},
      {"dumb", {{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, ColorProfile::kNone},
      {"no TERM", {}, ColorProfile::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing variable gives nullopt and an empty one gives an empty string. The two must stay
    // apart here, so that the empty NO_COLOR case really tests how DetectColorProfile treats a
    // variable that is present but empty.
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(DetectColorProfile(env), c.want);
  }
}

TEST(Color, ParsesItsForms) {
  EXPECT_EQ(Color("#3ecf9a"), Color::RGB(0x3e, 0xcf, 0x9a));
  // In the short form each digit is doubled, so f stands for ff, which is 255.
  EXPECT_EQ(Color("#fff"), Color::RGB(255, 255, 255));
  EXPECT_EQ(Color("240"), Color::Indexed(240));
  // Text that is no colour gives the none colour instead of an error. 256 is one past the last
  // index, and a hex form must have the right number of digits, all of them valid.
  for (const char* bad : {"", "#12345", "#gggggg", "256", "red", "-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(Color(bad).IsNone());
  }
}

}  // namespace
}  // namespace zelvo::tui
