// The theme setting at start-up: the colours drawn, and the question put to
// the terminal about its background only when the setting is "auto".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "driver.h"

namespace zelvo::e2e {
namespace {

const std::string kQuery = "\x1b]11;?";
// The brand accent of each theme, as a true-colour foreground.
const std::string kInkAccent = "38;2;62;207;154";
const std::string kPaperAccent = "38;2;10;110;79";

TEST(ThemeJourneyTest, SettingAndTerminalPickThePalette) {
  struct Case {
    const char* name;
    const char* theme;
    std::string early;  // what the terminal has sent before the program asks
    bool asks;
    const std::string& accent;
  };
  const Case cases[] = {
      {"ink", "ink", "", false, kInkAccent},
      {"paper", "paper", "", false, kPaperAccent},
      // The headless terminal answers the device attributes but not the
      // colour: the program stops waiting then and keeps ink.
      {"auto without a colour answer", "auto", "", true, kInkAccent},
      {"auto on a white terminal", "auto", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\", true, kPaperAccent},
      {"auto on a black terminal", "auto", "\x1b]11;rgb:0000/0000/0000\x07", true, kInkAccent},
  };
  StandinProcess service({"--approve", "manual"});
  ASSERT_FALSE(service.url().empty()) << service.error();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    ::mkdir((box.config() + "/zelvo-host-tui").c_str(), 0700);
    ASSERT_TRUE(WriteFile(box.ConfigFile(), "{\"base_url\": \"" + service.url() +
                                                "\", \"theme\": \"" + c.theme + "\"}"));
    ClientSession app(box, 100, 30);
    ASSERT_TRUE(app.Start({}).ok());
    // Already waiting in the terminal's input when the program asks.
    if (!c.early.empty()) app.pty().Send(c.early);
    ASSERT_TRUE(app.WaitForText("Device login")) << app.Screen();
    EXPECT_EQ(app.Output().find(kQuery) != std::string::npos, c.asks);
    EXPECT_NE(app.Output().find(c.accent), std::string::npos);
    const std::string& other = &c.accent == &kInkAccent ? kPaperAccent : kInkAccent;
    EXPECT_EQ(app.Output().find(other), std::string::npos);
    app.Key("ctrl+c");
    EXPECT_EQ(app.ExitCode(), 0) << app.Screen();
    EXPECT_EQ(app.NotRestored(), "");
    // The setting is left as it was.
    EXPECT_NE(ReadFile(box.ConfigFile()).value_or("").find(c.theme), std::string::npos);
  }
}

}  // namespace
}  // namespace zelvo::e2e
