/*
 * Checks how a terminal's background colour is asked for, read and judged. ScanBackgroundAnswer
 * splits the received bytes into a colour, a flag saying whether to stop waiting, and the keys
 * typed in between; ParseBackgroundColor turns the colour text into a Color or refuses it. One
 * QueryTerminal test uses that scan as its stop condition on a pseudo-terminal: a second thread
 * asks while the test body plays the terminal. The other passes a pipe, which has to be refused.
 */
#include "tui/background_color.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "tui/terminal.h"

namespace zelvo::tui {
namespace {

const std::string kEsc = "\x1b";
const std::string kBel = "\x07";
// Two bytes, so a read can end between them. One row below passes kEsc as the end to produce just
// that state.
const std::string kSt = "\x1b\\";
// The reply to the device attributes request. A terminal that ignores the colour question can
// still send it, so it marks the end of the wait.
const std::string kAttributes = "\x1b[?62;22c";

// The introducer takes 5 bytes, so Answer("rgb:ff").substr(0, 11) keeps it and the 6 bytes of
// colour text and loses only the BEL.
std::string Answer(const std::string& colour, const std::string& end = kBel) {
  return "\x1b]11;" + colour + end;
}

TEST(BackgroundAnswer, ScanTable) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<Color> color;
    // Follows the attributes answer alone: a complete colour with no attributes after it leaves
    // this false.
    bool done;
    // The bytes left for the key decoder, in their order. An unfinished colour answer is held
    // back, but a bare ESC [ is passed on because arrow keys begin that way too.
    std::string input;
  };
  const Color white = Color::RGB(255, 255, 255);
  // A refused colour answer is taken out together with its terminator, or up to the ESC of the
  // sequence that cuts it short. An attributes answer that runs too long is passed on as input
  // instead.
  const Case cases[] = {
      {"xterm: BEL, then the attributes", Answer("rgb:ffff/ffff/ffff") + kAttributes, white, true,
       ""},
      {"ended by ST", Answer("rgb:0000/0000/0000", kSt) + kAttributes, Color::RGB(0, 0, 0), true,
       ""},
      {"ended by the 8-bit ST", Answer("rgb:ffff/ffff/ffff", "\x9c"), white, false, ""},
      {"a terminal without the colour answer", kAttributes, std::nullopt, true, ""},
      {"keys around and between the answers",
       "a" + Answer("rgb:1e1e/1e1e/1e1e") + "b" + kAttributes + "\x1b[A", Color::RGB(30, 30, 30),
       true, "ab\x1b[A"},
      {"the first colour answer counts",
       Answer("rgb:ffff/ffff/ffff") + Answer("rgb:0000/0000/0000"), white, false, ""},
      // Still arriving: the answers are no input, the keys are.
      {"colour answer cut off", "x" + Answer("rgb:ff").substr(0, 11), std::nullopt, false, "x"},
      {"colour answer before its ST's second byte", Answer("rgb:ffff/ffff/ffff", kEsc),
       std::nullopt, false, ""},
      {"colour answer's introducer cut off", "x\x1b]1", std::nullopt, false, "x"},
      {"attributes cut off", Answer("rgb:f/f/f") + "\x1b[?62;", white, false, ""},
      {"a key cut off goes to the decoder whole", "x\x1b[", std::nullopt, false, "x\x1b["},
      {"a lone ESC is a key", "\x1b", std::nullopt, false, "\x1b"},
      // Malformed answers are no answer, and do not eat the keys after them.
      {"not a colour", Answer("rgb:zz/00/00") + "q", std::nullopt, false, "q"},
      {"too long to believe", Answer("rgb:" + std::string(100, 'f') + "/0/0") + "q", std::nullopt,
       false, "q"},
      {"cut short by another sequence", "\x1b]11;rgb:ffff/ffff/ffff\x1b[Aq", std::nullopt, false,
       "\x1b[Aq"},
      {"attributes that never end", "\x1b[?" + std::string(80, '1') + "q", std::nullopt, false,
       "\x1b[?" + std::string(80, '1') + "q"},
      {"other sequences are keys", "\x1b]10;x\x07\x1b[?1$y", std::nullopt, false,
       "\x1b]10;x\x07\x1b[?1$y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BackgroundScan scan = ScanBackgroundAnswer(c.bytes);
    EXPECT_EQ(scan.color, c.color);
    EXPECT_EQ(scan.done, c.done);
    EXPECT_EQ(scan.input, c.input);
  }
}

TEST(BackgroundAnswer, ColourForms) {
  struct Case {
    const char* name;
    const char* spec;
    std::optional<Color> want;
  };
  // Each component is scaled by the largest value its own digit count can hold, then rounded. One
  // digit 8 gives 8 * 255 / 15 = 136, while three digits 800 give 2048 * 255 / 4095, about 127.5,
  // so 128.
  const Case cases[] = {
      {"four digits", "rgb:ffff/8080/0000", Color::RGB(255, 128, 0)},
      {"two digits", "rgb:fd/f6/e3", Color::RGB(0xfd, 0xf6, 0xe3)},
      {"one digit", "rgb:f/8/0", Color::RGB(255, 136, 0)},
      {"three digits", "rgb:fff/000/800", Color::RGB(255, 0, 128)},
      {"upper case", "rgb:FFFF/FFFF/DDDD", Color::RGB(255, 255, 221)},
      {"mixed widths", "rgb:ff/0/ffff", Color::RGB(255, 0, 255)},
      {"alpha ignored", "rgba:0000/0000/0000/e665", Color::RGB(0, 0, 0)},
      {"empty", "", std::nullopt},
      {"no components", "rgb:", std::nullopt},
      {"two components", "rgb:ff/ff", std::nullopt},
      {"four components for rgb", "rgb:ff/ff/ff/ff", std::nullopt},
      {"trailing slash", "rgb:ff/ff/ff/", std::nullopt},
      {"empty component", "rgb:ff//ff", std::nullopt},
      {"five digits", "rgb:fffff/0/0", std::nullopt},
      {"not hexadecimal", "rgb:gg/00/00", std::nullopt},
      {"a sign", "rgb:+f/00/00", std::nullopt},
      {"hash form", "#ffffff", std::nullopt},
      {"a name", "white", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseBackgroundColor(c.spec), c.want);
  }
}

TEST(BackgroundAnswer, LuminanceAndContrast) {
  EXPECT_DOUBLE_EQ(RelativeLuminance(Color("#ffffff")), 1.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(Color("#000000")), 0.0);
  // The darker colour comes first here, so the function has to order the pair itself: (1 + 0.05) /
  // (0 + 0.05) = 21, not its inverse.
  EXPECT_DOUBLE_EQ(ContrastRatio(Color("#000000"), Color("#ffffff")), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio(Color("#3ecf9a"), Color("#3ecf9a")), 1.0);
  // The grey known as the lightest that passes 4.5:1 on white, and its neighbour.
  EXPECT_GE(ContrastRatio(Color("#767676"), Color("#ffffff")), 4.5);
  EXPECT_LT(ContrastRatio(Color("#777777"), Color("#ffffff")), 4.5);
  // Green counts most, blue least.
  EXPECT_GT(RelativeLuminance(Color("#00ff00")), RelativeLuminance(Color("#ff0000")));
  EXPECT_GT(RelativeLuminance(Color("#ff0000")), RelativeLuminance(Color("#0000ff")));
}

// The question goes out, the answer and the keys typed meanwhile come back,
// and the terminal is in its own modes again afterwards.
TEST(QueryTerminal, AsksInRawModeAndGivesTheModesBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const Fd master_fd(master), slave_fd(slave);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  // Without canonical mode at the start, the comparison of the flags at the end would not show
  // that it was switched back on.
  ASSERT_TRUE(before.c_lflag & ICANON);

  // Written by the asking thread and read only after join, so it needs no lock.
  Result<std::string> got = std::string();
  // QueryTerminal blocks until its answer is in, so it needs a thread while this one serves the
  // other end.
  std::thread asker([&] {
    // The limit only guards against a hang should the test break.
    got = QueryTerminal(slave, slave, kBackgroundQuery, std::chrono::seconds(10), 4096,
                        [](std::string_view b) { return ScanBackgroundAnswer(b).done; });
  });
  // The terminal's side: read the question, then answer with a key before it.
  std::string asked;
  char buf[64];
  // The question may arrive in pieces. Its attributes request is the part waited for, and
  // comparing the whole text later shows that nothing followed it.
  while (asked.find("\x1b[c") == std::string::npos) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    asked.append(buf, static_cast<size_t>(n));
  }
  // There is no newline in the reply, so a terminal still in canonical mode would hold it back and
  // the query would run into its limit.
  const std::string reply = "q" + Answer("rgb:fdfd/f6f6/e3e3", kSt) + kAttributes;
  ASSERT_EQ(::write(master, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  asker.join();

  EXPECT_EQ(asked, kBackgroundQuery);
  ASSERT_TRUE(got.ok()) << got.error().Message();
  // QueryTerminal returns the raw bytes, key included; separating the "q" from the answers is left
  // to the scan below.
  EXPECT_EQ(*got, reply) << "nothing echoed, nothing lost";
  const BackgroundScan scan = ScanBackgroundAnswer(*got);
  EXPECT_EQ(scan.color, Color::RGB(0xfd, 0xf6, 0xe3));
  EXPECT_EQ(scan.input, "q");
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  // ICANON and ECHO live in this word; the input and output words are compared too, since raw mode
  // commonly changes all three.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(QueryTerminal, NotATerminal) {
  Fd r, w;
  ASSERT_TRUE(MakePipe(r, w).ok());
  // The callback would accept any bytes at once, so the expected error has to come from the
  // descriptors and not from an answer judged incomplete.
  const auto got = QueryTerminal(r.get(), w.get(), kBackgroundQuery, std::chrono::seconds(1), 4096,
                                 [](std::string_view) { return true; });
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Message().starts_with("query terminal: ")) << got.error().Message();
}

}  // namespace
}  // namespace zelvo::tui
