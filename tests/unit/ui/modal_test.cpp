/*
 * Drives a two-button dialog through Update and View: keys and mouse events go in, and the command
 * that comes back is run to see which message it yields. outcomeOf folds that message into an
 * enum, so the tables can compare answers by value. The click test has to pass the drawn view
 * through tui::zone::Scan before it asks for a button's bounds, because they are recorded in that
 * pass.
 */
#include "ui/modal.h"

#include <gtest/gtest.h>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/msgs.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::As;
using testing::RunCmd;

enum Outcome { kNothing, kSettings, kDismiss };

// A navigateMsg to another screen than ScreenSettings falls through to kNothing, so a wrong target
// fails the kSettings cases.
Outcome outcomeOf(const tui::Cmd& cmd) {
  const tui::Msg msg = RunCmd(cmd);
  if (const auto* nav = As<navigateMsg>(msg); nav != nullptr && nav->screen == ScreenSettings) {
    return kSettings;
  }
  if (As<dismissGPGMissingMsg>(msg) != nullptr) return kDismiss;
  return kNothing;
}

TEST(GPGMissingModalTest, KeysSwapFocusOrAnswer) {
  struct Case {
    const char* key;
    int focus_before;
    int focus_after;
    Outcome outcome;
  };
  // With two buttons, left from 0 wraps to 1. Enter answers for the focused button, while "s" and
  // "esc" ignore focus: "s" opens settings even with focus on 1.
  const Case cases[] = {
      {"tab", 0, 1, kNothing},       {"tab", 1, 0, kNothing},    {"left", 0, 1, kNothing},
      {"right", 1, 0, kNothing},     {"h", 0, 1, kNothing},      {"l", 0, 1, kNothing},
      {"shift+tab", 0, 0, kNothing}, {"x", 1, 1, kNothing},      {"s", 1, 1, kSettings},
      {"esc", 0, 0, kDismiss},       {"enter", 0, 0, kSettings}, {"enter", 1, 1, kDismiss},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.focus_before));
    gpgMissingModal m;
    m.focus = c.focus_before;
    EXPECT_EQ(outcomeOf(m.Update(tui::KeyMsg{c.key})), c.outcome);
    EXPECT_EQ(m.focus, c.focus_after);
  }
}

TEST(GPGMissingModalTest, ButtonsAnswerClicks) {
  gpgMissingModal m;
  m.SetSize(100, 30);
  const std::string view = tui::zone::Scan(m.View());
  EXPECT_EQ(tui::Height(view), 30);
  struct Case {
    const char* zone;
    Outcome outcome;
  };
  for (const Case& c :
       {Case{"gpg-modal-settings", kSettings}, Case{"gpg-modal-dismiss", kDismiss}}) {
    SCOPED_TRACE(c.zone);
    const auto bounds = tui::zone::Get(c.zone);
    ASSERT_TRUE(bounds.has_value());
    tui::MouseMsg click{bounds->x0, bounds->y0, tui::MouseButton::Left, tui::MouseAction::Release};
    EXPECT_EQ(outcomeOf(m.Update(click)), c.outcome);
    // The same spot must do nothing on press, otherwise one click would answer twice.
    click.action = tui::MouseAction::Press;
    EXPECT_EQ(outcomeOf(m.Update(click)), kNothing);
  }
  EXPECT_EQ(
      outcomeOf(m.Update(tui::MouseMsg{0, 0, tui::MouseButton::Left, tui::MouseAction::Release})),
      kNothing);
}

TEST(GPGMissingModalTest, ButtonsKeepTheirWidthWhenFocusMoves) {
  gpgMissingModal m;
  m.SetSize(100, 30);
  const std::string a = tui::StripAnsi(tui::zone::Scan(m.View()));
  m.focus = 1;
  const std::string b = tui::StripAnsi(tui::zone::Scan(m.View()));
  // The unfocused label is two columns wider because of its closing bracket, so the focused one is
  // padded by two: five spaces here against three below.
  EXPECT_NE(a.find("\u25b8 open settings     [ dismiss ]"), std::string::npos) << a;
  EXPECT_NE(b.find("[ open settings ]   \u25b8 dismiss"), std::string::npos) << b;
}

}  // namespace
}  // namespace zelvo::ui
