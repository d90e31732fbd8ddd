#include "ui/splash.h"

#include <gtest/gtest.h>

#include <string>

#include "tui/color.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/styles/logo.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::RunCmd;

std::string plainView(const splashModel& m) { return tui::StripAnsi(tui::zone::Scan(m.View())); }

TEST(SplashTest, MovesOnOnceWhateverComesFirst) {
  const tui::MouseMsg click{3, 4, tui::MouseButton::Left, tui::MouseAction::Release};
  struct Case {
    const char* name;
    tui::Msg first;
  };
  const Case cases[] = {
      {"key", tui::KeyMsg{"x"}},
      {"enter", tui::KeyMsg{"enter"}},
      {"tick", splashTickMsg{}},
      {"left release anywhere", click},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    splashModel m;
    m.next = ScreenUnlock;
    const tui::Msg nav = RunCmd(m.Update(c.first));
    ASSERT_NE(As<navigateMsg>(nav), nullptr);
    EXPECT_EQ(As<navigateMsg>(nav)->screen, ScreenUnlock);
    EXPECT_TRUE(m.finished);
    // Whatever follows (the tick after a key, a second key, a click) does nothing.
    EXPECT_FALSE(m.Update(splashTickMsg{}));
    EXPECT_FALSE(m.Update(tui::KeyMsg{"y"}));
    EXPECT_FALSE(m.Update(click));
  }
}

// Asked to move on before it knows where to, the splash says so and goes as
// soon as it learns; it goes once, and only where it was told.
TEST(SplashTest, WaitsVisiblyForTheDecision) {
  const tui::MouseMsg click{3, 4, tui::MouseButton::Left, tui::MouseAction::Release};
  for (const tui::Msg& first :
       {tui::Msg(tui::KeyMsg{"x"}), tui::Msg(splashTickMsg{}), tui::Msg(click)}) {
    splashModel m;
    m.deciding = true;
    EXPECT_NE(plainView(m).find("press any key to continue"), std::string::npos);
    EXPECT_FALSE(m.Update(first));
    EXPECT_TRUE(m.waiting);
    EXPECT_FALSE(m.finished);
    EXPECT_NE(plainView(m).find("one moment\u2026"), std::string::npos);
    EXPECT_FALSE(m.Update(tui::KeyMsg{"y"}));
    const tui::Msg nav = RunCmd(m.Update(splashNextMsg{ScreenUnlock}));
    ASSERT_NE(As<navigateMsg>(nav), nullptr);
    EXPECT_EQ(As<navigateMsg>(nav)->screen, ScreenUnlock);
    EXPECT_FALSE(m.Update(splashNextMsg{ScreenInbox}));
    EXPECT_FALSE(m.Update(splashTickMsg{}));
  }
  // Decided before anything asked: the splash stays until asked.
  splashModel m;
  m.deciding = true;
  EXPECT_FALSE(m.Update(splashNextMsg{ScreenUnlock}));
  EXPECT_FALSE(m.finished);
  const tui::Msg nav = RunCmd(m.Update(splashTickMsg{}));
  ASSERT_NE(As<navigateMsg>(nav), nullptr);
  EXPECT_EQ(As<navigateMsg>(nav)->screen, ScreenUnlock);
}

TEST(SplashTest, OnlyALeftReleaseCounts) {
  splashModel m;
  for (const tui::MouseMsg& mouse : {
           tui::MouseMsg{1, 1, tui::MouseButton::Left, tui::MouseAction::Press},
           tui::MouseMsg{1, 1, tui::MouseButton::Left, tui::MouseAction::Motion},
           tui::MouseMsg{1, 1, tui::MouseButton::None, tui::MouseAction::Motion},
           tui::MouseMsg{1, 1, tui::MouseButton::WheelDown, tui::MouseAction::Press},
           tui::MouseMsg{1, 1, tui::MouseButton::Right, tui::MouseAction::Release},
       }) {
    EXPECT_FALSE(m.Update(mouse));
  }
  EXPECT_FALSE(m.Update(tui::WindowSizeMsg{80, 24}));
  EXPECT_FALSE(m.finished);
}

TEST(SplashTest, CtrlCQuits) {
  splashModel m;
  EXPECT_NE(As<tui::QuitMsg>(RunCmd(m.Update(tui::KeyMsg{"ctrl+c"}))), nullptr);
  EXPECT_FALSE(m.finished);
}

TEST(SplashTest, ViewFitsTheTerminal) {
  tui::ScopedColorProfile profile(tui::ColorProfile::kNone);
  enum Figure { kNone, kSmall, kLarge };
  struct Case {
    int width, height;
    Figure figure;
    bool block_letters;
    int want_width, want_height;
  };
  // The figure is the one the height calls for as long as the prompt at the
  // bottom stays on the screen; a smaller one, or none, where it would not.
  const Case cases[] = {
      {100, 24, kSmall, true, 100, 24},
      {100, 27, kSmall, true, 100, 27},
      {100, 40, kLarge, true, 100, 40},
      {100, 32, kLarge, true, 100, 32},
      {100, 30, kSmall, true, 100, 30},
      {100, 23, kSmall, true, 100, 23},
      // Below 23 rows the one-word mark leaves room for the small figure.
      {100, 20, kSmall, false, 100, 20},
      {100, 18, kSmall, false, 100, 18},
      {100, 17, kNone, true, 100, 17},
      {100, 12, kNone, true, 100, 12},
      {40, 30, kLarge, false, 48, 30},  // the tagline is 48 columns
      {0, 0, kSmall, true, 80, 24},     // laid out for 80 × 24 until the size is known
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    splashModel m;
    m.SetSize(c.width, c.height);
    const std::string v = plainView(m);
    EXPECT_EQ(v.find(styles::kFigureLarge[5]) != std::string::npos, c.figure == kLarge);
    EXPECT_EQ(v.find(styles::kFigureSmall[3]) != std::string::npos, c.figure == kSmall);
    EXPECT_EQ(v.find(styles::kWordmark[1].substr(1)) != std::string::npos, c.block_letters);
    EXPECT_NE(v.find("pgp messaging  \u00b7  local decrypt  \u00b7  device login"),
              std::string::npos);
    EXPECT_EQ(tui::Width(v), c.want_width);
    EXPECT_EQ(tui::Height(v), c.want_height);
    const auto prompt = tui::zone::Get("splash-continue");
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->x1 - prompt->x0 + 1, tui::Width("press any key to continue"));
  }
}

}  // namespace
}  // namespace zelvo::ui
