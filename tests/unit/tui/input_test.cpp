/*
 * Feeds raw terminal bytes to InputDecoder and compares the keys, pastes, focus changes and mouse
 * events that come out. Decode plays the reader: it passes each chunk to one decoder as a separate
 * read, or reports that the wait ran out, and Describe turns the resulting events into text a
 * table can hold. The decoder keeps unfinished sequences between calls, so the order of chunks and
 * timeouts is part of each case. Two further tests check which wait it asks for and that a large
 * paste stays in one piece.
 */
#include "tui/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvo::tui {
namespace {

// A marker between chunks: the reader's wait ran out.
const std::string kTimeout = "(timeout)";

std::string Describe(const InputEvent& ev) {
  if (const auto* k = std::get_if<KeyMsg>(&ev)) return "key:" + k->key;
  if (const auto* p = std::get_if<PasteMsg>(&ev)) return "paste:" + p->text;
  if (const auto* f = std::get_if<FocusMsg>(&ev)) return f->focused ? "focus:in" : "focus:out";
  // The three other event types have returned by now. std::get throws if the event holds something
  // else, so a new alternative needs its own branch above.
  const auto& m = std::get<MouseMsg>(ev);
  // Indexed by the enum's numeric value, so the names must stay in the order of the enumerators,
  // as must the actions below.
  static const char* kButtons[] = {"none",    "left",      "middle",    "right",
                                   "wheelup", "wheeldown", "wheelleft", "wheelright"};
  static const char* kActions[] = {"press", "release", "motion"};
  std::string s = std::string("mouse:") + kButtons[static_cast<int>(m.button)] + " " +
                  kActions[static_cast<int>(m.action)] + " " + std::to_string(m.x) + "," +
                  std::to_string(m.y);
  // Modifiers are added in this fixed order, whatever the bit order in the report; the expected
  // strings rely on it.
  if (m.shift) s += " shift";
  if (m.alt) s += " alt";
  if (m.ctrl) s += " ctrl";
  return s;
}

// One decoder serves all chunks, so a sequence cut at a chunk's end can be completed by the next.
// Events from Feed and Timeout go into the same vector, which keeps their relative order.
std::vector<std::string> Decode(const std::vector<std::string>& chunks) {
  InputDecoder d;
  std::vector<InputEvent> events;
  for (const std::string& c : chunks) {
    // Matched against the whole chunk, so the marker's text never reaches the decoder as typed
    // characters.
    if (c == kTimeout) {
      d.Timeout(events);
    } else {
      d.Feed(c, events);
    }
  }
  std::vector<std::string> out;
  for (const auto& ev : events) out.push_back(Describe(ev));
  return out;
}

// Builds the old mouse report, where each number is a single byte. Coordinates start at 0 here and
// at 1 on the wire, hence 33 instead of 32: X10(0, 9, 4) ends in the bytes 32, 42 and 37.
std::string X10(int cb, int x, int y) {
  return std::string("\x1b[M") + static_cast<char>(32 + cb) + static_cast<char>(33 + x) +
         static_cast<char>(33 + y);
}

struct Case {
  const char* name;
  // Each element is one read. {"\x1b", "x"} and {"\x1b", kTimeout, "a"} differ only in the wait:
  // the first gives alt+x, while an "a" after the timeout is a key of its own.
  std::vector<std::string> chunks;
  std::vector<std::string> want;
};

// Broken input is dropped only as far as it reaches: the key after it must still come out. In
// "\x1b[1\x03" the control byte ends the sequence and still counts as ctrl+c, and a lead byte \xc3
// followed by "b" is lost without taking the "b" along.
TEST(InputDecoder, DecodesTable) {
  // Modifier parameters are a bit set plus one, with shift 1, alt 2 and ctrl 4: in "1;6C" the 6
  // means 5, ctrl and shift. Mouse reports use other bits, so 20 is 16 for ctrl and 4 for shift on
  // the left button, and their coordinates go down by one. The invalid UTF-8 row is split into
  // several literals because a hex escape would take a following "a", "b" or "c" as another digit.
  const std::vector<Case> cases = {
      // Printable text as typed.
      {"ascii", {"aG?1"}, {"key:a", "key:G", "key:?", "key:1"}},
      {"space", {" "}, {"key: "}},
      {"two-byte utf-8", {"é"}, {"key:é"}},
      {"three-byte utf-8", {"日"}, {"key:日"}},
      {"four-byte utf-8", {"😀"}, {"key:😀"}},
      {"utf-8 split over reads", {"\xc3", "\xa9", "\xe6\x97", "\xa5"}, {"key:é", "key:日"}},
      // Control keys the screens compare.
      {"ctrl keys",
       {"\x03\x04\x0c\x12\x13\x15\x19\x01"},
       {"key:ctrl+c", "key:ctrl+d", "key:ctrl+l", "key:ctrl+r", "key:ctrl+s", "key:ctrl+u",
        "key:ctrl+y", "key:ctrl+a"}},
      {"tab enter backspace",
       {"\t\r\n\x7f\x08"},
       {"key:tab", "key:enter", "key:enter", "key:backspace", "key:backspace"}},
      {"nul", {std::string(1, '\0')}, {"key:ctrl+@"}},
      {"shift+tab", {"\x1b[Z"}, {"key:shift+tab"}},
      // Arrows, home and end in every common form.
      {"csi arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {"key:up", "key:down", "key:right", "key:left"}},
      {"ss3 arrows", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {"key:up", "key:down", "key:right", "key:left"}},
      {"xterm home end",
       {"\x1b[H\x1b[F\x1bOH\x1bOF"},
       {"key:home", "key:end", "key:home", "key:end"}},
      {"vt/tmux/linux home end", {"\x1b[1~\x1b[4~"}, {"key:home", "key:end"}},
      {"rxvt home end", {"\x1b[7~\x1b[8~"}, {"key:home", "key:end"}},
      {"pages insert delete",
       {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"},
       {"key:pgup", "key:pgdown", "key:insert", "key:delete"}},
      {"function keys",
       {"\x1bOP\x1b[11~\x1b[[A\x1b[[E\x1b[15~\x1b[24~"},
       {"key:f1", "key:f1", "key:f1", "key:f5", "key:f5", "key:f12"}},
      {"keypad enter", {"\x1bOM"}, {"key:enter"}},
      // Modifiers.
      {"xterm modifiers",
       {"\x1b[1;5D\x1b[1;3A\x1b[1;2B\x1b[3;5~\x1b[1;6C"},
       {"key:ctrl+left", "key:alt+up", "key:shift+down", "key:ctrl+delete",
        "key:ctrl+shift+right"}},
      {"rxvt modifiers",
       {"\x1b[a\x1bOd\x1b[2$\x1b[5^"},
       {"key:shift+up", "key:ctrl+left", "key:shift+insert", "key:ctrl+pgup"}},
      {"csi u and modifyOtherKeys",
       {"\x1b[97;5u\x1b[9;2u\x1b[27;5;13~"},
       {"key:ctrl+a", "key:shift+tab", "key:ctrl+enter"}},
      // A code point that is a control character is no key, with or without
      // modifiers: its name would carry the control into the program.
      {"csi u with control code points",
       {"\x1b[155u\x1b[133;5u\x1b[27;3;159~\x1b[1;5u\x1b[127;3u\x1b[160u"},
       {"key:alt+backspace", "key:\u00a0"}},
      // ESC: alone after the wait, alt+ before a key.
      {"lone esc", {"\x1b", kTimeout}, {"key:esc"}},
      {"esc then key after the wait", {"\x1b", kTimeout, "a"}, {"key:esc", "key:a"}},
      {"alt+letter", {"\x1bx"}, {"key:alt+x"}},
      {"alt+letter split", {"\x1b", "x"}, {"key:alt+x"}},
      {"alt+utf-8", {"\x1b\xc3\xa9"}, {"key:alt+é"}},
      {"alt+backspace alt+enter", {"\x1b\x7f\x1b\r"}, {"key:alt+backspace", "key:alt+enter"}},
      {"alt+arrow as esc esc", {"\x1b\x1b[A"}, {"key:alt+up"}},
      {"two escapes", {"\x1b\x1b", kTimeout}, {"key:esc", "key:esc"}},
      {"alt+[ alone", {"\x1b[", kTimeout}, {"key:alt+["}},
      // Sequences split across reads.
      {"csi split", {"\x1b", "[", "1;", "5", "D"}, {"key:ctrl+left"}},
      {"ss3 split", {"\x1bO", "A"}, {"key:up"}},
      // Mouse.
      {"sgr press release",
       {"\x1b[<0;10;5M\x1b[<0;10;5m"},
       {"mouse:left press 9,4", "mouse:left release 9,4"}},
      {"sgr motion and right",
       {"\x1b[<32;11;5M\x1b[<2;1;1M"},
       {"mouse:left motion 10,4", "mouse:right press 0,0"}},
      {"sgr wheel",
       {"\x1b[<64;3;4M\x1b[<65;3;4M"},
       {"mouse:wheelup press 2,3", "mouse:wheeldown press 2,3"}},
      {"sgr modifiers", {"\x1b[<20;1;1M"}, {"mouse:left press 0,0 shift ctrl"}},
      {"sgr split", {"\x1b[<0;1", "00;2", "00M"}, {"mouse:left press 99,199"}},
      {"x10 press release",
       {X10(0, 9, 4) + X10(3, 9, 4)},
       {"mouse:left press 9,4", "mouse:left release 9,4"}},
      {"x10 wheel", {X10(65, 0, 0)}, {"mouse:wheeldown press 0,0"}},
      // Bracketed paste.
      {"paste", {"\x1b[200~hello\r\nworld\rok\x1b[201~"}, {"paste:hello\nworld\nok"}},
      {"paste keeps sequences as text",
       {"\x1b[200~a\x1b[Ab\x1b[201~x"},
       {"paste:a\x1b[Ab", "key:x"}},
      {"paste with end marker split", {"\x1b[200~ab", "c\x1b[20", "1~x"}, {"paste:abc", "key:x"}},
      {"paste start split", {"\x1b[20", "0~ab\x1b[201~"}, {"paste:ab"}},
      {"empty paste", {"\x1b[200~\x1b[201~"}, {"paste:"}},
      {"stalled paste delivered", {"\x1b[200~abc", kTimeout, "d"}, {"paste:abc", "key:d"}},
      {"stray paste end", {"\x1b[201~q"}, {"key:q"}},
      // Garbage never swallows what follows.
      {"control inside csi", {"\x1b[1\x03"}, {"key:ctrl+c"}},
      {"over-long csi", {"\x1b[" + std::string(100, '1') + "Aq"}, {"key:q"}},
      {"huge number", {"\x1b[99999999999999999999Aq"}, {"key:q"}},
      {"truncated csi then key", {"\x1b[1;", kTimeout, "q"}, {"key:q"}},
      {"unknown csi", {"\x1b[?1;2c\x1b[5Ix"}, {"key:x"}},
      // Focus reports, also split across reads and between keys; ESC O I is
      // still the keypad's tab, not a focus report.
      {"focus in and out", {"\x1b[Ia\x1b[O"}, {"focus:in", "key:a", "focus:out"}},
      {"focus split", {"\x1b", "[", "O", "b"}, {"focus:out", "key:b"}},
      {"ss3 I is no focus report", {"\x1bOI"}, {"key:tab"}},
      {"bad sgr mouse", {"\x1b[<0;1M\x1b[<1;2;3;4M\x1b[<;;Mx"}, {"key:x"}},
      {"invalid utf-8",
       {"\xff"
        "a\xc3"
        "b\xed\xa0\x80"
        "c"},
       {"key:a", "key:b", "key:c"}},
      {"truncated utf-8 at the wait", {"\xe6\x97", kTimeout, "z"}, {"key:z"}},
      {"esc before c1", {"\x1b\xc2\x9bq"}, {"key:q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.chunks), c.want);
  }
}

TEST(InputDecoder, AsksForTheRightWait) {
  InputDecoder d;
  // Zero means nothing is pending, so the reader may block without a limit.
  EXPECT_EQ(d.TimeoutAfter().count(), 0);
  d.Feed("\x1b");
  EXPECT_EQ(d.TimeoutAfter(), kEscapeTimeout);
  // Completes the ESC fed above into the paste introducer, so the pending state turns from a
  // possible lone ESC into an open paste, which has a wait of its own.
  d.Feed("[200~abc");
  EXPECT_EQ(d.TimeoutAfter(), kPasteTimeout);
  d.Feed("\x1b[201~");
  EXPECT_EQ(d.TimeoutAfter().count(), 0);
}

TEST(InputDecoder, LargePasteArrivesWhole) {
  std::string text;
  // Runs until the size is reached, so the last line may go past 256 KiB. The text has plain
  // newlines only, as a paste turns carriage returns into newlines and would then differ from it.
  for (int i = 0; text.size() < 256 * 1024; ++i) text += "line " + std::to_string(i) + " ünïcode\n";
  const std::string input = "\x1b[200~" + text + "\x1b[201~" + "q";
  InputDecoder d;
  std::vector<InputEvent> events;
  // The odd chunk size moves the cuts through the text: lines of 20 bytes are cut 13 bytes further
  // along each time, so cuts also fall inside the two-byte characters. substr shortens the last
  // chunk by itself.
  for (size_t i = 0; i < input.size(); i += 4093) d.Feed(input.substr(i, 4093), events);
  // The paste must be one event although it spans more than 60 reads. A wrong count stops the test
  // here, before the events are indexed.
  ASSERT_EQ(events.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<PasteMsg>(events[0]));
  EXPECT_EQ(std::get<PasteMsg>(events[0]).text, text);
  EXPECT_EQ(std::get<KeyMsg>(events[1]).key, "q");
}

}  // namespace
}  // namespace zelvo::tui
