// An error of any length keeps to at most three lines on every screen: the
// banner is cut to the room the screen gives it, the screen still fits and
// keeps its last row, and the error itself keeps its whole text.
#include "ui/styles/error_banner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tui/width.h"
#include "tui/zone.h"
#include "ui/compose.h"
#include "ui/decrypt.h"
#include "ui/inbox.h"
#include "ui/login.h"
#include "ui/message.h"
#include "ui/msgs.h"
#include "ui/settings.h"
#include "ui/thread.h"
#include "ui/unlock.h"
#include "ui_fixture.h"

namespace zelvo::ui {
namespace {

using testing::FileSourceConfig;
using testing::TempConfigHome;
using testing::TokensWith;

std::string plain(const std::string& view) { return tui::StripAnsi(tui::zone::Scan(view)); }

// Splits drawn text into rows. A newline at the very end adds no empty row, while empty rows in
// between are kept, so the size of the result is a row count.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(ErrorBannerTest, OneLineCutToItsWidth) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    bool fill;
    std::string want;  // the text row, frame included
  };
  // The width counts the frame: a border and a blank on either side take four columns, so 14
  // leaves ten for the text. Ten characters fit whole; eleven become nine and the mark. At width 8
  // four columns are left: "ab" and the first wide character would fill them with no room for the
  // mark, so the cut falls before that character. Width 3 is less than the frame alone, and the
  // banner then comes out five columns wide.
  const Case cases[] = {
      {"fits, filled", "no route", 16, true, "\u2502 no route     \u2502"},
      {"fits, as wide as the text", "no route", 16, false, "\u2502 no route \u2502"},
      {"exactly fits", "0123456789", 14, false, "\u2502 0123456789 \u2502"},
      {"one column over", "0123456789a", 14, false, "\u2502 012345678\u2026 \u2502"},
      {"line breaks and tabs become spaces", "a\n\nb\r\nc\td", 20, false, "\u2502 a b c d \u2502"},
      {"a wide character is never split", "ab\u4e2d\u6587", 8, false, "\u2502 ab\u2026 \u2502"},
      {"no room: the mark alone", "network: refused", 3, false, "\u2502 \u2026 \u2502"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> rows =
        linesOf(plain(styles::ErrorBanner(c.text, c.width, c.fill)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], c.want);
    // Columns are compared, not bytes: the borders and the mark are one column wide but several
    // bytes long in UTF-8.
    for (const std::string& row : rows) EXPECT_EQ(tui::Width(row), tui::Width(c.want)) << row;
  }
}

TEST(ErrorBannerTest, WrappedOntoAtMostItsLinesWhenAsked) {
  const std::string fpA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
  const std::string fpB = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> want;  // the text rows without the frame
  };
  // Width 48 leaves 44 columns inside the frame. The first fingerprint with its colon takes 41,
  // and " got" would make 45, so "got" starts the next row, where it and the second fingerprint
  // fill exactly 44. At width 14 there are ten: "three four" just fits, and "five six" has room
  // for the mark but not for " seven".
  const Case cases[] = {
      {"fits on one line", "no route", 14, {"no route"}},
      {"broken between words",
       "key from service does not match " + fpA + ": got " + fpB,
       48,
       {"key from service does not match", fpA + ":", "got " + fpB}},
      {"a word longer than a line is split", fpA, 24, {fpA.substr(0, 20), fpA.substr(20)}},
      {"what does not fit ends in the mark",
       "one two three four five six seven",
       14,
       {"one two", "three four", "five six\u2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> rows =
        linesOf(plain(styles::ErrorBanner(c.text, c.width, /*fill=*/false, /*maxLines=*/3)));
    // The two extra rows are the borders. A wrong number of text rows stops the test here, before
    // the loop could read past the end.
    ASSERT_EQ(rows.size(), c.want.size() + 2);
    for (size_t i = 0; i < c.want.size(); ++i) {
      std::string row = rows[i + 1];
      // "│ text   │" → "text"
      row = row.substr(std::string("\u2502 ").size());
      // The closing border is taken off by its length in bytes, then the blanks before it, so the
      // padding of a shorter row does not matter.
      row = row.substr(0, row.size() - std::string("\u2502").size());
      while (!row.empty() && row.back() == ' ') row.pop_back();
      EXPECT_EQ(row, c.want[i]);
    }
  }
}

// Every screen that shows an error, drawn with `err` at a size.
struct ScreenCase {
  const char* name;
  std::function<std::string(std::shared_ptr<Session>, const std::string& err, int w, int h)> view;
};

// In each entry the error is put straight into the model's field as the last step before drawing,
// after the size and any start message, so no Update can change or clear it in between.
const ScreenCase kScreens[] = {
    {"login",
     [](auto s, const std::string& err, int w, int h) {
       // This screen takes its size and its clock at construction; the clock stands still at the
       // epoch, so the view does not depend on the time of the run.
       loginModel m = newLoginModel(
           s, [] { return std::chrono::system_clock::time_point{}; }, w, h);
       m.err = err;
       return m.View();
     }},
    {"unlock",
     [](auto s, const std::string& err, int w, int h) {
       unlockModel m = newUnlockModel(s);
       m.SetSize(w, h);
       m.Update(unlockStartMsg{"file", "", FileSourceConfig(), false, gpgKeysMsg{}});
       m.err = err;
       return m.View();
     }},
    {"inbox",
     [](auto s, const std::string& err, int w, int h) {
       inboxModel m = newInboxModel(s);
       m.SetSize(w, h);
       m.err = err;
       return m.View();
     }},
    {"thread",
     [](auto s, const std::string& err, int w, int h) {
       threadModel m = newThreadModel(s, "0123456789abcdef");
       m.SetSize(w, h);
       m.err = err;
       return m.View();
     }},
    {"message",
     [](auto s, const std::string& err, int w, int h) {
       messageModel m = newMessageModel(s, "msg-1", "sender-1");
       m.SetSize(w, h);
       m.loading = false;  // as after a failed load
       m.err = err;
       return m.View();
     }},
    {"compose",
     [](auto s, const std::string& err, int w, int h) {
       composeModel m = newComposeModel(s, "");
       m.SetSize(w, h);
       m.err = err;
       return m.View();
     }},
    {"decrypt",
     [](auto s, const std::string& err, int w, int h) {
       decryptModel m = newDecryptModel(s);
       m.SetSize(w, h);
       m.err = err;
       return m.View();
     }},
    {"settings",
     [](auto s, const std::string& err, int w, int h) {
       settingsModel m = newSettingsModel(s);
       m.SetSize(w, h);
       m.Update(settingsStartMsg{FileSourceConfig(), false, "/home/me/.config/zelvo-host-tui",
                                 gpgKeysMsg{}});
       m.err = err;
       return m.View();
     }},
};

TEST(ErrorBannerTest, ALongErrorTakesAtMostThreeLinesAndTheScreenStillFits) {
  TempConfigHome home;
  std::string long_err = "network: ";
  // Sixty repeats of 39 characters after the nine of the prefix make 2349, far more than three
  // lines of 200 columns hold, so the banner has to be cut at every size below.
  for (int i = 0; i < 60; ++i) long_err += "the service said something rather long ";
  long_err += "\nand a second line \u4e2d\u6587";
  for (const ScreenCase& screen : kScreens) {
    for (auto [w, h] : {std::pair{80, 24}, {200, 60}, {60, 30}}) {
      SCOPED_TRACE(std::string(screen.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      auto session = std::make_shared<Session>(FileSourceConfig(), TokensWith("a", "r"));
      // The same screen with a one-letter error is the measure for the rows, the last row and the
      // width of the long one.
      const std::vector<std::string> short_view = linesOf(plain(screen.view(session, "x", w, h)));
      const std::string long_text = plain(screen.view(session, long_err, w, h));
      const std::vector<std::string> long_view = linesOf(long_text);
      // At most the two more rows of a wrapped banner, within the terminal;
      // the same last row (the help line where the screen has one), and
      // nothing wider than the terminal or than before.
      ASSERT_LE(long_view.size(), short_view.size() + 2) << long_text;
      // At 80x24 a screen whose short view has 20 rows may grow to 22; one that already fills all
      // 24 may not grow and has to give up rows elsewhere.
      ASSERT_LE(long_view.size(), std::max(short_view.size(), static_cast<size_t>(h))) << long_text;
      EXPECT_EQ(long_view.back(), short_view.back()) << long_text;
      EXPECT_LE(tui::Width(long_text),
                std::max(w, tui::Width(plain(screen.view(session, "x", w, h)))));
      // The error shows its beginning and, where it is cut, says it goes on:
      // a banner row ends in "…" before its border.
      EXPECT_NE(long_text.find("network: the service said"), std::string::npos) << long_text;
      // The last mark of a row counts as the banner's if nothing but blanks stands between it and
      // the next border, as in "rather lo… │". A row that ends in a mark with no border after it
      // does not count.
      const bool cut = std::any_of(long_view.begin(), long_view.end(), [](const std::string& l) {
        const size_t at = l.rfind("\u2026");
        if (at == std::string::npos) return false;
        const std::string rest = l.substr(at + std::string("\u2026").size());
        const size_t border = rest.find("\u2502");
        return border != std::string::npos && rest.find_first_not_of(' ') == border;
      });
      EXPECT_TRUE(cut) << long_text;
    }
  }
}

}  // namespace
}  // namespace zelvo::ui
