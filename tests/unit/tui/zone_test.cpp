// Zone bounds land where the marked text ends up after layout.
#include "tui/zone.h"

#include <gtest/gtest.h>

#include "support/scoped_zones.h"
#include "tui/style.h"

namespace zelvo::tui::zone {
namespace {

// Scan stores the bounds that Get and InBounds read later through free functions, so the fixture
// holds a zone scope for the length of each test.
class ZoneTest : public ::testing::Test {
 protected:
  testutil::ScopedZones zones_;
  ScopedColorProfile colours_{ColorProfile::kTrueColor};  // markers among real styles
};

TEST_F(ZoneTest, BoundsFollowLayout) {
  const Style box = Style().Padding(0, 1).Border(RoundedBorder()).BorderForeground("#2a3530");
  const Style panel = Style().Padding(1, 2).Border(NormalBorder()).Background("#151b18");
  const std::string ok = Mark("ok", box.Render("OK"));              // 6×3
  const std::string cancel = Mark("cancel", box.Render("Cancel"));  // 10×3
  const std::string buttons = JoinHorizontal(kTop, ok, "  ", cancel);
  const std::string rows = JoinVertical(kLeft, Mark("row1", "first row"), Mark("row2", "second"));
  const std::string body = JoinVertical(kCenter, rows, "", buttons);  // 18 wide
  const std::string card = panel.Render(body);                        // + 3 on each side
  const std::string view = Place(40, 15, kCenter, kCenter, card);     // 24×11 → at (8, 2)
  const std::string wrapped = Style().Width(6).Render("x " + Mark("word", "yyy zzzz"));

  ASSERT_EQ(Width(body), 18);
  const std::string out = Scan(view + "\n" + wrapped);
  // Scan must take the markers out of the text it returns. The second search would catch one left
  // directly behind "zzzz".
  EXPECT_EQ(out.find("\x1b[0z"), std::string::npos);
  EXPECT_EQ(out.find('z' + std::string("\x1b")), std::string::npos);
  EXPECT_EQ(Width(out), 40);

  struct Case {
    const char* id;
    // Both corners lie inside the zone: "first row" is nine cells wide, so its x1 is x0 + 8.
    Bounds want;
  };
  // Each sum is the card's position (8, 2), plus its frame (3 columns, 2 rows), plus the place in
  // the body. The rows are centred, (18 - 9) / 2 rounded down to 4. The buttons start at body row
  // 3, after two text rows and a blank one, and "cancel" starts at column 6 + 2 = 8.
  const Case cases[] = {
      {"row1", {8 + 3 + 4, 2 + 2, 8 + 3 + 4 + 8, 2 + 2}},
      {"row2", {8 + 3 + 4, 2 + 3, 8 + 3 + 4 + 5, 2 + 3}},
      {"ok", {8 + 3, 2 + 5, 8 + 3 + 5, 2 + 7}},
      {"cancel", {8 + 3 + 8, 2 + 5, 8 + 3 + 8 + 9, 2 + 7}},
      // Marked before wrapping: "yyy" ends the first line, "zzzz" is the second.
      {"word", {0, 15, 4, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto b = Get(c.id);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, c.want);
  }

  MouseMsg m;
  m.x = 8 + 3;
  m.y = 2 + 5;
  EXPECT_TRUE(InBounds("ok", m));
  // One column further left is the card's padding, outside the button's border.
  m.x -= 1;
  EXPECT_FALSE(InBounds("ok", m));
  EXPECT_FALSE(InBounds("missing", m));
}

TEST_F(ZoneTest, EachScanReplacesTheLast) {
  Scan(Mark("a", "x"));
  EXPECT_TRUE(Get("a").has_value());
  Scan("\n" + Mark("b", "yy"));
  EXPECT_FALSE(Get("a").has_value());
  EXPECT_EQ(Get("b"), (Bounds{0, 1, 1, 1}));
  // Inclusive corners cannot describe zero cells, so a mark around nothing records no zone.
  Scan(Mark("empty", ""));
  EXPECT_FALSE(Get("empty").has_value());
}

TEST_F(ZoneTest, PrefixesAreUnique) { EXPECT_NE(NewPrefix(), NewPrefix()); }

}  // namespace
}  // namespace zelvo::tui::zone
