// Whole frames of each screen's main states at 80x24, compared with the
// frames kept in golden/ as plain text (styles and zones removed).
//
// After a change to what a screen shows, write the frames anew and read the
// difference before committing it:
//   ZELVO_UPDATE_GOLDEN=1 build/test/tests/unit/ui/ui_golden_test
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "screen_states.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 24;

std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

std::filesystem::path goldenPath(const std::string& name) {
  const char* src = std::getenv("ZELVO_SOURCE_DIR");
  return std::filesystem::path(src != nullptr ? src : ".") / "tests/unit/ui/golden" /
         (name + ".txt");
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line where two frames differ, for the failure message.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want);
  std::istringstream b(got);
  std::string la;
  std::string lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "no difference";
    if (la != lb || more_a != more_b) {
      return "line " + std::to_string(line) + "\n  kept: [" + (more_a ? la : "<none>") +
             "]\n  now:  [" + (more_b ? lb : "<none>") + "]";
    }
  }
}

class GoldenTest : public ::testing::Test {
 protected:
  testing::StatesHome states_;
  const std::shared_ptr<Session>& session_ = states_.session;
};

TEST_F(GoldenTest, MainStatesAt80x24) {
  const bool update = std::getenv("ZELVO_UPDATE_GOLDEN") != nullptr;
  for (const testing::ScreenState& c : testing::MainStates(session_, kWidth, kHeight)) {
    SCOPED_TRACE(c.name);
    const std::string got = plain(c.frame());
    const std::filesystem::path path = goldenPath(c.name);
    if (update) {
      std::ofstream(path, std::ios::binary) << got;
      continue;
    }
    const std::string want = readFile(path);
    EXPECT_EQ(want, got) << firstDifference(want, got) << "\n\nthe frame now:\n" << got;
  }
}

}  // namespace
}  // namespace zelvo::ui
