// Every main state of every screen, as the root model draws it, fits the
// terminal from 40x12 up: no line below the last row or past the last
// column, the title and the help line still there, and what the state is
// about (its selected row, its error, its hint) still shown. From 80x24 up a
// screen fits by itself, with nothing taken away.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen_states.h"
#include "tui/width.h"
#include "tui/zone.h"
#include "ui/screen_fit.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

struct Size {
  int w, h;
};

std::vector<std::string> lines(const std::string& frame) {
  std::vector<std::string> out;
  std::istringstream in(tui::StripAnsi(tui::zone::Scan(frame)));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class FitTest : public ::testing::TestWithParam<Size> {
 protected:
  testing::StatesHome states_;
  const std::shared_ptr<Session>& session_ = states_.session;
};

TEST_P(FitTest, EveryStateFits) {
  const Size size = GetParam();
  for (const testing::ScreenState& c : testing::MainStates(session_, size.w, size.h)) {
    SCOPED_TRACE(c.name);
    const std::string own = c.frame();
    const std::string fitted = FitToScreen(own, size.w, size.h);
    const std::vector<std::string> drawn = lines(fitted);
    const std::vector<std::string> before = lines(own);
    ASSERT_FALSE(drawn.empty());
    EXPECT_LE(static_cast<int>(drawn.size()), size.h) << fitted;
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_LE(tui::Width(drawn[i]), size.w) << "line " << i + 1 << ": [" << drawn[i] << "]";
    }
    EXPECT_EQ(drawn.back(), lines(tui::Truncate(before.back(), size.w)).back()) << fitted;
    if (!c.mustShow.empty()) {
      EXPECT_NE(fitted.find(c.mustShow), std::string::npos) << fitted;
    }
    if (size.w >= 80 && size.h >= 24) {
      EXPECT_EQ(own, fitted);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FitTest,
                         ::testing::Values(Size{40, 12}, Size{80, 24}, Size{120, 40},
                                           Size{200, 60}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
}  // namespace zelvo::ui
