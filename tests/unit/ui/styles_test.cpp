/*
 * Checks the shared styles, logo art, wrapping and width helpers and the two colour themes against
 * fixed numbers and strings. Rendered text is cut into rows by splitLines, then stripped of
 * escapes where the wording matters or searched for SGR parameters where the colour does. Colour
 * profile and theme are shared state that changes what the same call draws: tests of rendered
 * colour pin the profile with a ScopedColorProfile, and those that switch the theme run under
 * ThemeTest, which puts ink back afterwards.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tui/background_color.h"
#include "tui/color.h"
#include "tui/width.h"
#include "ui/styles/logo.h"
#include "ui/styles/theme.h"
#include "util/text.h"

namespace zelvo::ui::styles {
namespace {

// Keeps empty pieces, so there is one entry more than there are line breaks: an empty text gives
// one empty entry, and a trailing break would show up in the row counts below.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string plain(const std::string& s) { return tui::StripAnsi(s); }

TEST(StylesTest, FrameSizesTheScreensRelyOn) {
  struct Case {
    const char* name;
    const tui::Style& style;
    int columns;
  };
  const Case cases[] = {
      {"Panel", Panel, 6},
      {"Modal", Modal, 8},
      {"ListRow", ListRow, 2},
      {"ListRowSelected", ListRowSelected, 2},
      {"ErrorBox", ErrorBox, 4},
      {"InputFrame", InputFrame, 4},
      {"InputFrameDim", InputFrameDim, 4},
      {"HelpBar", HelpBar, 2},
      {"Title", Title, 2},
      {"Muted", Muted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.style.GetHorizontalFrameSize(), c.columns);
    EXPECT_EQ(c.style.GetWidth(), 0) << "shared styles never carry a width";
  }
  // The code badge has a blank row above and below.
  EXPECT_EQ(CodeBadge.GetVerticalFrameSize(), 2);
}

// Walks the row by byte offset, because DecodeRune reports through len how many bytes a character
// took. Accepted are the space and U+2800 to U+28FF, the Unicode block of braille patterns. An
// empty row passes, so the caller has to check for emptiness itself.
bool onlyBrailleAndSpaces(std::string_view row) {
  for (size_t i = 0; i < row.size();) {
    size_t len = 1;
    const char32_t c = DecodeRune(row, i, &len);
    if (c != U' ' && (c < 0x2800 || c > 0x28FF)) return false;
    i += len;
  }
  return true;
}

TEST(ArtworkTest, FiguresKeepTheirSizeAndAlphabet) {
  struct Case {
    const char* name;
    std::vector<std::string_view> rows;
    size_t count;
    int max_width;
  };
  const Case cases[] = {
      {"large", {kFigureLarge.begin(), kFigureLarge.end()}, 22, 18},
      {"small", {kFigureSmall.begin(), kFigureSmall.end()}, 13, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.rows.size(), c.count);
    for (std::string_view row : c.rows) {
      SCOPED_TRACE(std::string(row));
      EXPECT_LE(tui::Width(row), c.max_width);
      EXPECT_TRUE(onlyBrailleAndSpaces(row));
      // Ends the test before back() is called, which is undefined on an empty view.
      ASSERT_FALSE(row.empty());
      EXPECT_NE(row.back(), ' ') << "no trailing spaces";
    }
    // The head is at the top: the first row has ink.
    EXPECT_NE(c.rows.front().find_first_not_of(' '), std::string_view::npos);
  }
}

TEST(ArtworkTest, WordmarkRowsAreBlocksAndShadowsOf42Columns) {
  // A space, the full block and six double-line box-drawing characters. A 32-bit string makes find
  // compare whole code points, where a UTF-8 string would compare bytes.
  const std::u32string allowed = U" \u2588\u2557\u2551\u2554\u255a\u255d\u2550";
  for (std::string_view row : kWordmark) {
    SCOPED_TRACE(std::string(row));
    EXPECT_EQ(tui::Width(row), 42);
    EXPECT_EQ(row.front(), ' ');
    for (size_t i = 0; i < row.size();) {
      size_t len = 1;
      const char32_t c = DecodeRune(row, i, &len);
      EXPECT_NE(allowed.find(c), std::u32string::npos) << "at byte " << i;
      i += len;
    }
  }
}

// The SGR parameters of a foreground colour at full colour.
std::string fg(const tui::Color& c) {
  return tui::ColorParams(c, false, tui::ColorProfile::kTrueColor);
}

TEST(FigureLogoTest, PicksTheFigureByHeightAndColoursItsBands) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kTrueColor);
  struct Case {
    int height;
    size_t rows;
  };
  // The switch is expected between 27 and 28: heights from 1 to 27 get the 13-row figure, 28 gets
  // the 22-row one. Zero and negative heights also get the large one instead of counting as very
  // small.
  for (const Case& c :
       {Case{27, 13}, Case{1, 13}, Case{24, 13}, Case{28, 22}, Case{0, 22}, Case{-3, 22}}) {
    SCOPED_TRACE(c.height);
    const std::vector<std::string> lines = splitLines(FigureLogo(c.height));
    ASSERT_EQ(lines.size(), c.rows);
    const int n = static_cast<int>(c.rows);
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      const std::string& line = lines[static_cast<size_t>(i)];
      // Three accent rows at the top, four muted ones at the bottom, bright between. With n = 13
      // the muted rows are those with i > 8, so 9 to 12; with n = 22 they are 18 to 21.
      const tui::Color& want = i < 3 ? ColorAccent : (i > n - 5 ? ColorMuted : ColorBright);
      EXPECT_NE(line.find(fg(want)), std::string::npos) << line;
    }
    // Left-aligned into a block as wide as the widest row.
    for (const std::string& line : lines) EXPECT_EQ(tui::Width(line), tui::Width(lines[0]));
  }
}

// The art is 42 columns wide and is expected from 44 on, so two columns stay free; one column less
// gives the plain word. The six rows are compared one by one with kWordmark after their escapes
// are removed.
TEST(WordmarkTest, BlockLettersFrom44Columns) {
  EXPECT_EQ(plain(Wordmark(43)), "ZELVO");
  const std::vector<std::string> rows = splitLines(Wordmark(44));
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(plain(rows[i]), kWordmark[i]);
}

// Eight rows are the six of the wordmark, a blank one and the tagline. Below 50 columns the name
// and a short tagline share a single line.
TEST(LogoTest, WordmarkAndTaglineFrom50Columns) {
  EXPECT_EQ(plain(Logo(49)), "ZELVO  pgp tui");
  const std::vector<std::string> rows = splitLines(plain(Logo(50)));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].substr(0, kWordmark[0].size()), kWordmark[0]);
  EXPECT_EQ(TrimSpace(rows[6]), "");
  EXPECT_EQ(TrimSpace(rows[7]), "PGP messaging \u00b7 local decrypt \u00b7 device login");
  EXPECT_EQ(rows[7].substr(0, 2), "  ");
}

// A line takes the next word as long as that word and a space still fit, counted in bytes: "abcd
// efg" is 4 + 1 + 3 = 8 and fits at 8, "abcd efgh" is 9 and breaks. Text without words gives one
// empty line, not an empty list. In the two-byte case 8 + 1 + 2 = 11 passes 10, although the text
// takes only 7 columns.
TEST(WrapPlainTest, GreedyByBytes) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty", "", 20, {""}},
      {"only spaces", "   \t\n ", 20, {""}},
      {"exact fit at 8", "abcd efg", 8, {"abcd efg"}},
      {"one byte over at 8", "abcd efgh", 8, {"abcd", "efgh"}},
      {"width 0 wraps at 8", "abcd efg hij", 0, {"abcd efg", "hij"}},
      {"negative width wraps at 8", "abcd efg hij", -4, {"abcd efg", "hij"}},
      {"long word stands alone",
       "ab abcdefghijklmnopqrst cd",
       10,
       {"ab", "abcdefghijklmnopqrst", "cd"}},
      {"line breaks are not kept", "one\ntwo\n\nthree", 40, {"one two three"}},
      {"unicode white space separates", "a\u00a0b\u2003c", 40, {"a b c"}},
      // Four two-byte letters are 8 bytes: a second word does not fit at 10.
      {"bytes, not columns", "\u00e9\u00e9\u00e9\u00e9 ab", 10, {"\u00e9\u00e9\u00e9\u00e9", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WrapPlain(c.text, c.width), c.want);
  }
}

TEST(PanelBlockTest, ReservesEveryRowAndKeepsItsWidth) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  // One string with two line breaks has to count as three content rows. The requested width of 5
  // is raised: the panel comes out 12 wide, while the request of 78 further down gives 80, two
  // more than asked.
  const std::vector<std::string> rows = splitLines(PanelBlock(5, {"a\nb\nc"}));
  // Border and padding: 2 rows above and below the three of the block.
  ASSERT_EQ(rows.size(), 7u);
  for (const std::string& row : rows) EXPECT_EQ(tui::Width(row), 12) << row;
  EXPECT_NE(rows[2].find("a"), std::string::npos);
  EXPECT_NE(rows[4].find("c"), std::string::npos);

  const std::vector<std::string> wide = splitLines(PanelBlock(78, {"x", "", "y"}));
  ASSERT_EQ(wide.size(), 7u);
  for (const std::string& row : wide) EXPECT_EQ(tui::Width(row), 80) << row;
  // A line wider than the inside is left whole.
  EXPECT_EQ(tui::Width(PanelBlock(10, {"0123456789"})), 16);
}

TEST(HelpPairTest, KeyThenDescriptionWithTwoTrailingSpaces) {
  EXPECT_EQ(plain(HelpPair("q", "quit") + HelpPair("r", "restart")), "q quit  r restart  ");
}

TEST(WidthFormulaTest, PanelAndListRowContent) {
  struct Case {
    int width;
    int panel;
    int row;
  };
  // The panel content is the width less 8 and never under 8: 17 gives 9, while 16, 0 and -5 give
  // 8. A list row has 2 less, the same as the frame size of ListRow above.
  const Case cases[] = {{80, 72, 70}, {11, 8, 6}, {12, 8, 6}, {16, 8, 6},     {17, 9, 7},
                        {0, 8, 6},    {-5, 8, 6}, {14, 8, 6}, {200, 192, 190}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(PanelContentWidth(c.width), c.panel);
    EXPECT_EQ(ListRowContentWidth(c.width), c.row);
  }
}

// ---- Themes ----------------------------------------------------------------------

// The colour a profile really draws for `c`, read back from its SGR parameters.
tui::Color drawn(const tui::Color& c, tui::ColorProfile profile) {
  // The number follows the five characters of the prefix: "38;5;187" becomes palette entry 187.
  // Parameters of another form leave the colour as it was given.
  const std::string params = tui::ColorParams(c, false, profile);
  if (params.starts_with("38;5;")) return tui::Color::Indexed(std::stoi(params.substr(5)));
  return c;
}

// Every text colour of paper reads on everything it is drawn on: the panel
// surface and the light terminals paper is meant for, and the selected row
// and the code badge. Also after rounding to the 256-colour palette, where a
// light tint has few neighbours and a text colour may land on a paler one.
TEST(PaletteTest, PaperTextReadsOnLightBackgrounds) {
  const Palette& p = PaletteOf(Theme::kPaper);
  const std::pair<const char*, tui::Color> texts[] = {
      {"Text", p.Text}, {"Bright", p.Bright}, {"Muted", p.Muted}, {"Accent", p.Accent},
      {"Warn", p.Warn}, {"Error", p.Error},   {"Info", p.Info},
  };
  const std::pair<const char*, tui::Color> grounds[] = {
      {"Surface", p.Surface},
      {"white terminal", "#ffffff"},
      {"cream terminal", "#fdf6e3"},
      {"light grey terminal", "#eeeeee"},
  };
  struct Pair {
    std::string name;
    tui::Color fg, bg;
  };
  // These two backgrounds are each paired with a single text colour, so they stay out of the cross
  // product below. That adds 7 texts times 4 grounds, which makes 30 pairs.
  std::vector<Pair> pairs = {{"Bright on Selection", p.Bright, p.Selection},
                             {"Ink on Accent (the code badge)", p.Ink, p.Accent}};
  for (const auto& [fg_name, fg] : texts) {
    for (const auto& [bg_name, bg] : grounds) {
      pairs.push_back({std::string(fg_name) + " on " + bg_name, fg, bg});
    }
  }
  for (const Pair& c : pairs) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(tui::ContrastRatio(c.fg, c.bg), 4.5);
    const auto p256 = tui::ColorProfile::kANSI256;
    EXPECT_GE(tui::ContrastRatio(drawn(c.fg, p256), drawn(c.bg, p256)), 4.5);
  }
}

// With 16 colours each theme still tells the selected row from the panel and
// text from the surface it is on.
TEST(PaletteTest, SixteenColoursKeepTheLayersApart) {
  for (Theme theme : {Theme::kInk, Theme::kPaper}) {
    SCOPED_TRACE(theme == Theme::kInk ? "ink" : "paper");
    const Palette& p = PaletteOf(theme);
    // Backgrounds are turned into foreground parameters as well. Equal strings then mean the same
    // basic colour; with background parameters on one side the strings would differ even for equal
    // colours.
    auto basic = [](const tui::Color& c) {
      return tui::ColorParams(c, false, tui::ColorProfile::kANSI16);
    };
    EXPECT_NE(basic(p.Selection), basic(p.Surface));
    for (const tui::Color& text : {p.Text, p.Bright, p.Muted, p.Accent, p.Warn, p.Error, p.Info}) {
      EXPECT_NE(basic(text), basic(p.Surface)) << basic(text);
    }
    EXPECT_NE(basic(p.Bright), basic(p.Selection));
    EXPECT_NE(basic(p.Ink), basic(p.Accent));
  }
}

// UseTheme changes state shared by the whole test program. TearDown runs even after a failed
// assertion, so a later test that counts on ink does not inherit paper.
class ThemeTest : public ::testing::Test {
 protected:
  void TearDown() override { UseTheme(Theme::kInk); }
};

// The shared names follow the theme put in force, helpers included.
TEST_F(ThemeTest, StylesFollowTheThemeInForce) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kTrueColor);
  EXPECT_EQ(CurrentTheme(), Theme::kInk);
  UseTheme(Theme::kPaper);
  EXPECT_EQ(CurrentTheme(), Theme::kPaper);
  const Palette& paper = PaletteOf(Theme::kPaper);
  EXPECT_EQ(ColorSurface, paper.Surface);
  EXPECT_NE(Muted.Render("x").find(fg(paper.Muted)), std::string::npos);
  EXPECT_NE(HelpPair("q", "quit").find(fg(paper.Warn)), std::string::npos);
  const std::string surface = tui::ColorParams(paper.Surface, true, tui::ColorProfile::kTrueColor);
  EXPECT_NE(PanelBlock(20, {"x"}).find(surface), std::string::npos);
  UseTheme(Theme::kInk);
  EXPECT_NE(Muted.Render("x").find(fg(PaletteOf(Theme::kInk).Muted)), std::string::npos);
}

// Without colour the theme changes nothing on screen.
TEST_F(ThemeTest, NoColorDrawsBothThemesAlike) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  // A function and not a string, so that the same elements are rendered afresh under each theme.
  auto screen = [] {
    return PanelBlock(30, {Strong.Render("a"), ListRowSelected.Render("b"), Muted.Render("c")}) +
           CodeBadge.Render("ABCD-EFGH") + ErrorBox.Render("e") + Logo(60);
  };
  const std::string ink = screen();
  UseTheme(Theme::kPaper);
  EXPECT_EQ(screen(), ink);
}

TEST(ChooseThemeTest, SettingProfileAndAnswer) {
  struct Case {
    const char* name;
    const char* setting;
    tui::ColorProfile profile;
    std::optional<tui::Color> answer;
    Theme want;
    bool asks;
  };
  const auto full = tui::ColorProfile::kTrueColor;
  // Only the exact word auto, with colour available, is expected to ask. The fixed names and the
  // unknown settings carry an answer that would point the other way, so a wrong use of it shows up
  // in the result.
  const Case cases[] = {
      {"ink", "ink", full, tui::Color("#ffffff"), Theme::kInk, false},
      {"paper", "paper", full, tui::Color("#000000"), Theme::kPaper, false},
      {"auto on white", "auto", full, tui::Color("#ffffff"), Theme::kPaper, true},
      {"auto on cream", "auto", full, tui::Color("#fdf6e3"), Theme::kPaper, true},
      {"auto on light grey, 256 colours", "auto", tui::ColorProfile::kANSI256,
       tui::Color("#c0c0c0"), Theme::kPaper, true},
      {"auto on black", "auto", full, tui::Color("#000000"), Theme::kInk, true},
      {"auto on a dark blue", "auto", full, tui::Color("#002b36"), Theme::kInk, true},
      {"auto, no answer", "auto", full, std::nullopt, Theme::kInk, true},
      {"auto with NO_COLOR asks nothing", "auto", tui::ColorProfile::kNone, tui::Color("#ffffff"),
       Theme::kInk, false},
      {"an unknown theme is ink", "dusk", full, tui::Color("#ffffff"), Theme::kInk, false},
      {"empty is ink", "", full, tui::Color("#ffffff"), Theme::kInk, false},
      {"names are exact", "Paper", full, tui::Color("#ffffff"), Theme::kInk, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    // The flag shows whether the question was put, which the returned theme alone cannot tell: ink
    // results both from no answer and from not asking.
    const Theme got = ChooseTheme(c.setting, c.profile, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(asked, c.asks);
  }
}

}  // namespace
}  // namespace zelvo::ui::styles
