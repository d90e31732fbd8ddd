#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/color.h"
#include "tui/widgets/key_binding.h"
#include "tui/widgets/spinner.h"

namespace zelvo::tui {
namespace {

TEST(Spinner, MiniDotPreset) {
  const SpinnerFrames f = MiniDotSpinner();
  EXPECT_EQ(f.frames, (std::vector<std::string>{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"}));
  EXPECT_EQ(f.interval, std::chrono::milliseconds(83));
}

TEST(Spinner, AdvancesOnlyOnItsCurrentTick) {
  ScopedColorProfile plain(ColorProfile::kNone);
  Spinner spin({{"a", "b", "c"}, std::chrono::milliseconds(1)});
  Spinner other({{"x", "y"}, std::chrono::milliseconds(1)});
  EXPECT_NE(spin.id(), other.id());
  EXPECT_EQ(spin.View(), "a");

  // Started twice (say, by two Inits): the second chain is stale after the
  // first tick, so the spinner does not speed up.
  const Msg first = spin.Tick()();
  const Msg twin = spin.Tick()();
  Cmd next = spin.Update(first);
  ASSERT_TRUE(next);
  EXPECT_EQ(spin.View(), "b");
  EXPECT_FALSE(spin.Update(twin));
  EXPECT_EQ(spin.View(), "b");

  EXPECT_FALSE(spin.Update(other.Tick()()));  // another spinner's tick
  EXPECT_FALSE(spin.Update(KeyMsg{"x"}));
  EXPECT_EQ(spin.View(), "b");

  spin.Update(next());
  EXPECT_EQ(spin.View(), "c");
  const Msg wrap = spin.Tick()();
  spin.Update(wrap);
  EXPECT_EQ(spin.View(), "a");
}

TEST(Spinner, TurnsOnlyWhileShown) {
  ScopedColorProfile plain(ColorProfile::kNone);
  Spinner spin({{"a", "b", "c"}, std::chrono::milliseconds(1)});
  const Cmd start = spin.Start();
  ASSERT_TRUE(start);
  EXPECT_TRUE(spin.Turning());
  EXPECT_FALSE(spin.Start()) << "one tick on its way at a time";

  Cmd next = spin.Update(start(), /*shown=*/true);
  ASSERT_TRUE(next);
  EXPECT_EQ(spin.View(), "b");
  // Loading ended: the next tick stops it, with no frame and no tick after.
  EXPECT_FALSE(spin.Update(next(), /*shown=*/false));
  EXPECT_FALSE(spin.Turning());
  EXPECT_EQ(spin.View(), "b");

  // Shown again: Start turns it once more, and a tick of the old turn is stale.
  const Cmd restart = spin.Start();
  ASSERT_TRUE(restart);
  EXPECT_FALSE(spin.Update(next(), /*shown=*/true)) << "stale";
  EXPECT_TRUE(spin.Update(restart(), /*shown=*/true));
  EXPECT_EQ(spin.View(), "c");
}

TEST(Spinner, DrawnInItsStyle) {
  ScopedColorProfile truecolor(ColorProfile::kTrueColor);
  Spinner spin;
  spin.SetStyle(Style().Foreground("#3ecf9a"));
  EXPECT_EQ(spin.View(), "\x1b[38;2;62;207;154m⠋\x1b[0m");
}

TEST(KeyBinding, Matches) {
  KeyBinding up({"up", "k"}, "↑/k", "up");
  KeyBinding top({"g", "home"}, "g", "top");
  EXPECT_EQ(up.HelpKey(), "↑/k");
  EXPECT_EQ(up.HelpDesc(), "up");
  struct Case {
    std::string key;
    bool up, top, either;
  };
  const Case cases[] = {
      {"up", true, false, true},   {"k", true, false, true},        {"g", false, true, true},
      {"G", false, false, false},  {"K", false, false, false},      {"", false, false, false},
      {"home", false, true, true}, {"ctrl+k", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(up.Matches(KeyMsg{c.key}), c.up);
    EXPECT_EQ(top.Matches(KeyMsg{c.key}), c.top);
    EXPECT_EQ(Matches(KeyMsg{c.key}, up, top), c.either);
  }
  up.SetEnabled(false);
  EXPECT_FALSE(up.Enabled());
  EXPECT_FALSE(Matches(KeyMsg{"k"}, up, top));
  EXPECT_FALSE(KeyBinding().Enabled());
}

}  // namespace
}  // namespace zelvo::tui
