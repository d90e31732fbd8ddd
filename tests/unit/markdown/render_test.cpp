/*
 * Runs Render on small documents, hostile ones and concurrent calls, and compares what would
 * appear on screen. Plain gives the text without escape sequences for layout checks, while the
 * style tests compare the raw bytes. ExpectOnlyOwnSequences scans raw output for control
 * characters that came from the message rather than from the renderer. Layout is checked at
 * several widths, since wrapping, table fitting and code cutting all depend on it.
 */
#include "markdown/render.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/style.h"
#include "tui/background_color.h"
#include "tui/color.h"
#include "tui/width.h"

namespace zelvo::markdown {
namespace {

// Strips escapes even with kNone, because that profile drops colours but still writes attributes
// such as bold. A failed render is reported and gives an empty string, so the error result is
// never dereferenced.
std::string Plain(std::string_view md, int width) {
  Result<std::string> r = Render(md, Options{.width = width, .profile = tui::ColorProfile::kNone});
  EXPECT_TRUE(r.ok());
  return r.ok() ? tui::StripAnsi(*r) : "";
}

// A line feed at the very end adds no empty last line, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Every escape sequence is one of ours: SGR with digits and semicolons only;
// no other control character than the line feed is left.
void ExpectOnlyOwnSequences(const std::string& out) {
  // The ASSERT macros return from this helper only, so a caller carries on with its next check
  // after a failure here.
  for (size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1b) {
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[') << "at " << i;
      size_t j = i + 2;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      ASSERT_LT(j, out.size());
      ASSERT_EQ(out[j], 'm') << "at " << i;
      // Leaves i on the closing 'm'; the loop's own step then moves past it.
      i = j;
      continue;
    }
    // A tab fails here as well, so the renderer has to turn tabs into spaces before output.
    ASSERT_FALSE((c < 0x20 && c != '\n') || c == 0x7f) << "control byte " << int(c) << " at " << i;
    // UTF-8 writes U+0080 to U+009F as 0xC2 followed by 0x80 to 0x9F, and some terminals obey
    // these like escape sequences. 0xC2 0xA0 is a no-break space and passes.
    if (c == 0xc2 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      ASSERT_FALSE(next >= 0x80 && next < 0xa0) << "C1 control at " << i;
    }
  }
}

TEST(Render, ElementsAtTwoWidths) {
  struct Case {
    const char* name;
    const char* md;
    const char* want40;
    const char* want20;
  };
  // The narrow table shows how columns are fitted: two separators of 3 cells leave 14 of 20,
  // "apple" and "Qty" keep 5 and 3, and the note column gets 6, so "crunchy" is split as "crunch"
  // and "y". Code is cut at the exact cell instead of at a word, after an indent of 2, and a tab
  // counts as 4 spaces. The ten-column table needs 10 + 9 * 3 = 37 cells, so it fits at 40 but at
  // 20 ends in "…" after three columns.
  const Case cases[] = {
      {"headings", "# One\n\n## Two *em*\n\n###### Six is a heading long enough to wrap",
       "# One\n"
       "\n"
       "## Two em\n"
       "\n"
       "###### Six is a heading long enough to\n"
       "wrap",
       "# One\n"
       "\n"
       "## Two em\n"
       "\n"
       "###### Six is a\n"
       "heading long enough\n"
       "to wrap"},
      {"inline",
       "Plain *emphasis* and **strong** and ~~struck~~ and `code span` text,\nsoft break.",
       "Plain emphasis and strong and struck and\n"
       "code span text, soft break.",
       "Plain emphasis and\n"
       "strong and struck\n"
       "and code span text,\n"
       "soft break."},
      {"links",
       "A [link](https://example.com/page) and <https://auto.example> and www.example.org and "
       "![alt text](img.png) and ![](pic.jpg).",
       "A link (https://example.com/page) and\n"
       "https://auto.example and www.example.org\n"
       "and alt text (img.png) and image\n"
       "(pic.jpg).",
       "A link\n"
       "(https://example.com\n"
       "/page) and\n"
       "https://auto.example\n"
       "and www.example.org\n"
       "and alt text\n"
       "(img.png) and image\n"
       "(pic.jpg)."},
      {"breaks", "one  \ntwo\\\nthree",
       "one\n"
       "two\n"
       "three",
       "one\n"
       "two\n"
       "three"},
      {"code",
       "```sh\necho \"a long line of code that must be cut at the width\"\n\tindented\n```\n\n    "
       "indented block",
       "  echo \"a long line of code that must be\n"
       "   cut at the width\"\n"
       "      indented\n"
       "\n"
       "  indented block",
       "  echo \"a long line\n"
       "  of code that must\n"
       "  be cut at the widt\n"
       "  h\"\n"
       "      indented\n"
       "\n"
       "  indented block"},
      {"quote", "> quoted text that is long enough to wrap\n>\n> > nested quote",
       "│ quoted text that is long enough to\n"
       "│ wrap\n"
       "│\n"
       "│ │ nested quote",
       "│ quoted text that\n"
       "│ is long enough to\n"
       "│ wrap\n"
       "│\n"
       "│ │ nested quote"},
      {"lists", "- one\n- two\n  - inner\n    - third level\n-\n\n3) three\n4) four",
       "• one\n"
       "• two\n"
       "  ◦ inner\n"
       "    ▪ third level\n"
       "•\n"
       "\n"
       "3) three\n"
       "4) four",
       "• one\n"
       "• two\n"
       "  ◦ inner\n"
       "    ▪ third level\n"
       "•\n"
       "\n"
       "3) three\n"
       "4) four"},
      {"loose", "1. first\n\n   more of first\n\n2. second",
       "1. first\n"
       "\n"
       "   more of first\n"
       "\n"
       "2. second",
       "1. first\n"
       "\n"
       "   more of first\n"
       "\n"
       "2. second"},
      {"tasks", "- [x] done\n- [ ] open item with words that wrap\n1. [ ] numbered",
       "[✓] done\n"
       "[ ] open item with words that wrap\n"
       "\n"
       "1. [ ] numbered",
       "[✓] done\n"
       "[ ] open item with\n"
       "    words that wrap\n"
       "\n"
       "1. [ ] numbered"},
      {"table",
       "| Name | Qty | Note |\n|:-----|----:|:----:|\n| apple | 3 | fresh and crunchy |\n| kiwi | "
       "12 | |",
       "Name  │ Qty │       Note\n"
       "──────┼─────┼──────────────────\n"
       "apple │   3 │ fresh and crunchy\n"
       "kiwi  │  12 │",
       "Name  │ Qty │  Note\n"
       "──────┼─────┼───────\n"
       "apple │   3 │ fresh\n"
       "      │     │  and\n"
       "      │     │ crunch\n"
       "      │     │   y\n"
       "kiwi  │  12 │"},
      {"rule", "above\n\n---\n\nbelow",
       "above\n"
       "\n"
       "────────────────────────────────────────\n"
       "\n"
       "below",
       "above\n"
       "\n"
       "────────────────────\n"
       "\n"
       "below"},
      {"html", "<div class=\"x\">\n<b>raw</b>\n</div>\n\ninline <span>html</span> here",
       "<div class=\"x\">\n"
       "<b>raw</b>\n"
       "</div>\n"
       "\n"
       "inline <span>html</span> here",
       "<div class=\"x\">\n"
       "<b>raw</b>\n"
       "</div>\n"
       "\n"
       "inline\n"
       "<span>html</span>\n"
       "here"},
      {"longword", "prefix averyveryveryveryverylongwordthatcannotfitanywhere suffix",
       "prefix\n"
       "averyveryveryveryverylongwordthatcannotf\n"
       "itanywhere suffix",
       "prefix\n"
       "averyveryveryveryver\n"
       "ylongwordthatcannotf\n"
       "itanywhere suffix"},
      {"wide table",
       "| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n| 1 "
       "| 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 |",
       "a │ b │ c │ d │ e │ f │ g │ h │ i │ j\n"
       "──┼───┼───┼───┼───┼───┼───┼───┼───┼───\n"
       "1 │ 2 │ 3 │ 4 │ 5 │ 6 │ 7 │ 8 │ 9 │ 10",
       "a │ b │ c │ …\n"
       "──┼───┼───┼──\n"
       "1 │ 2 │ 3 │ …"},
  };
  for (const Case& c : cases) {
    for (int width : {40, 20}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
      const std::string got = Plain(c.md, width);
      EXPECT_EQ(got, width == 40 ? c.want40 : c.want20);
      // Measured in screen cells rather than bytes, since "│" and "•" take three bytes but one
      // cell.
      for (const std::string& line : Lines(got)) EXPECT_LE(tui::Width(line), width) << line;
    }
  }
}

TEST(Render, DarkStyleSequences) {
  // No style is set in the options, so the expected bytes also pin down the default colours.
  Result<std::string> r = Render("# Hi\n\n**bold** *it* `c` [a](u)\n\n> q\n\n- [x] t",
                                 Options{.width = 30, .profile = tui::ColorProfile::kTrueColor});
  ASSERT_TRUE(r.ok());
  // Each styled span is opened with one sequence, attributes first, then foreground, then
  // background, and is closed by a full reset. Spaces between spans stay outside them.
  EXPECT_EQ(*r,
            "\x1b[1;4;38;2;255;135;215m# Hi\x1b[0m\n"
            "\n"
            "\x1b[1mbold\x1b[0m \x1b[3mit\x1b[0m \x1b[38;2;255;135;135;48;2;48;48;48mc\x1b[0m "
            "\x1b[4;38;2;95;175;255ma\x1b[0m \x1b[38;2;108;108;108m(u)\x1b[0m\n"
            "\n"
            "\x1b[38;2;108;108;108m│\x1b[0m q\n"
            "\n"
            "\x1b[38;2;135;215;135m[✓]\x1b[0m t");
  // Styles end with each line, so a wrapped span opens again on the next.
  r = Render("**one two**", Options{.width = 3, .profile = tui::ColorProfile::kNone});
  ASSERT_TRUE(r.ok());
  // Bold is still written with kNone, as only colours depend on the profile.
  EXPECT_EQ(*r, "\x1b[1mone\x1b[0m\n\x1b[1mtwo\x1b[0m");
}

// Text drawn in the light style must stay readable on a light terminal: at
// least 4.5:1 on white and on a light grey, inline code on its own ground too.
TEST(Render, LightStyleReadsOnLightBackgrounds) {
  // The entries below keep references into this style, so it has to outlive the list.
  const Style& s = Light();
  struct Text {
    const char* name;
    const Attr& attr;
  };
  const std::vector<Text> texts = {
      {"h1", s.heading[0]},
      {"h2", s.heading[1]},
      {"h3", s.heading[2]},
      {"h4", s.heading[3]},
      {"h5", s.heading[4]},
      {"h6", s.heading[5]},
      {"code block", s.code_block},
      {"html", s.html},
      {"link", s.link},
      {"image", s.image},
      {"url", s.url},
      {"quote bar", s.quote_bar},
      {"list marker", s.list_marker},
      {"task done", s.task_done},
      {"task open", s.task_open},
  };
  // White comes first, then two slightly darker grounds: a colour that just reaches 4.5 on white
  // has less contrast on these, so white alone would not be enough.
  for (const char* ground : {"#ffffff", "#eef3f0", "#f4f4f4"}) {
    for (const Text& t : texts) {
      SCOPED_TRACE(std::string(t.name) + " on " + ground);
      EXPECT_GE(tui::ContrastRatio(t.attr.fg, tui::Color(ground)), 4.5);
    }
  }
  // Inline code is drawn on its own background, so it is measured against that and left out of the
  // list above.
  EXPECT_GE(tui::ContrastRatio(s.code.fg, s.code.bg), 4.5);
  // The same message in either style: only the colours differ.
  const std::string md = "# Hi\n\n- `c` [a](u)\n\n> q";
  // Without colours the two styles must give the same bytes, so any difference in attributes or
  // layout between them would show here.
  const Options plain{.width = 30, .profile = tui::ColorProfile::kNone, .style = &s};
  EXPECT_EQ(*Render(md, plain),
            *Render(md, Options{.width = 30, .profile = tui::ColorProfile::kNone}));
  const Options light{.width = 30, .profile = tui::ColorProfile::kTrueColor, .style = &s};
  // Guards the comparison above, which would also hold if the style option were ignored.
  EXPECT_NE(*Render(md, light),
            *Render(md, Options{.width = 30, .profile = tui::ColorProfile::kTrueColor}));
}

TEST(Render, RemovesEveryControlCharacter) {
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and would swallow the "31". The string holds a screen clear, a title change, a clipboard
  // write, a C1 control in UTF-8, then delete, backspace and carriage return.
  const std::string esc =
      "\x1b[2J\x1b]0;title\x07\x1b]52;c;aGk=\x07\xc2\x9b"
      "31m\x7f\x08\x0d";
  struct Case {
    const char* name;
    std::string md;
    std::string visible;  // text that must survive
  };
  // Only the control characters go; the printable rest of a sequence stays as harmless-looking
  // text, so "\x1b[2J" leaves "[2J". Character references matter because they contain no control
  // byte until the parser decodes them: "&#27;[31m" must come out as "[31m", and "&#10;" as a
  // space.
  const std::vector<Case> cases = {
      {"text", "a" + esc + "b", "a[2J]0;title]52;c;aGk=31m b"},  // CR ends a line
      {"character references", "x&#27;[31m&#x9b;&#127;&#7;&#x85;&#10;y", "x[31m y"},
      {"code span", "`" + esc + "`", "[2J"},
      {"code block", "```\n" + esc + "\n```", "[2J"},
      {"fence info", "```" + esc + "\nx\n```", "x"},
      {"link address", "[t](http://x/&#27;]0;t&#7;)", "(http://x/]0;t)"},
      {"image", "![alt&#27;x](&#x1b;u)", "altx (u)"},
      {"table cell", "| h&#27;[1m |\n|---|\n| &#x9b;c" + esc + " |", "h[1m"},
      {"html", "<div>" + esc + "</div>", "<div>[2J"},
      {"heading", "# t&#27;[0m" + esc, "# t[0m[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (tui::ColorProfile p : {tui::ColorProfile::kNone, tui::ColorProfile::kTrueColor}) {
      Result<std::string> r = Render(c.md, Options{.width = 60, .profile = p});
      ASSERT_TRUE(r.ok());
      // Has to look at the raw output, because StripAnsi below could remove the very sequences it
      // is meant to find.
      ExpectOnlyOwnSequences(*r);
      EXPECT_NE(tui::StripAnsi(*r).find(c.visible), std::string::npos) << tui::StripAnsi(*r);
    }
  }
}

// A right-to-left override or isolate in a message would reorder the rest of
// its line on screen ("invoice_\u202Efdp.exe"); a joiner inside an emoji
// sequence is part of what the sender meant and stays.
TEST(Render, RemovesBidiControlsKeepsJoiners) {
  const std::string family = "\U0001F469\u200D\U0001F4BB";  // woman technologist
  struct Case {
    const char* name;
    std::string md;
    std::string visible;
  };
  // The references use both number forms: &#8294; is decimal for U+2066. They become bidi controls
  // only once decoded, so cleaning the source text alone would miss them. The last case must keep
  // its U+200D, or the emoji would fall apart into two.
  const std::vector<Case> cases = {
      {"text", "pay invoice_\u202Efdp.exe now", "pay invoice_fdp.exe now"},
      {"every isolate", "a\u2066b\u2067c\u2068d\u2069e", "abcde"},
      {"character references", "x&#x202E;y&#8294;z", "xyz"},
      {"code span", "`rm -rf \u202E/ #`", "rm -rf / #"},
      {"code block", "```\nls\u202B -l\n```", "ls -l"},
      {"link", "[a\u202Db](http://x/&#x202e;y)", "ab (http://x/y)"},
      {"table cell", "| h\u202Ah |\n|---|\n| c&#x2069;c |", "cc"},
      {"emoji joiner", "hi " + family, "hi " + family},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (tui::ColorProfile p : {tui::ColorProfile::kNone, tui::ColorProfile::kTrueColor}) {
      Result<std::string> r = Render(c.md, Options{.width = 60, .profile = p});
      ASSERT_TRUE(r.ok());
      // Styles are stripped first, so that a sequence inside a line cannot hide the expected text
      // from the search.
      const std::string plain = tui::StripAnsi(*r);
      // These are all nine embedding, override and isolate controls: U+202A to U+202E and U+2066
      // to U+2069.
      for (const char* bidi : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067",
                               "\u2068", "\u2069"}) {
        EXPECT_EQ(plain.find(bidi), std::string::npos) << plain;
      }
      EXPECT_NE(plain.find(c.visible), std::string::npos) << plain;
    }
  }
}

TEST(Render, HostileInputs) {
  // Takes a number of copies, not a size in bytes.
  auto repeat = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Header, delimiter row and body all have 3000 cells, far more than either width can show.
  std::string wide_table =
      repeat("|c", 3000) + "|\n" + repeat("|-", 3000) + "|\n" + repeat("|x", 3000) + "|\n";
  struct Case {
    const char* name;
    std::string md;
  };
  // Each case strains one part: nesting depth, table size, unbroken words, or delimiters that
  // never pair up. Render itself must cope with them and return a result, with no fallback to
  // plain text.
  const std::vector<Case> cases = {
      {"deep quotes", repeat(">", 20000) + " deep"},
      {"deep lists", repeat("- ", 10000) + "deep"},
      {"deep indented lists",
       [&] {
         // Item i is indented by 2i spaces, so every item opens a list inside the one before it,
         // 300 levels deep.
         std::string s;
         for (int i = 0; i < 300; ++i)
           s += std::string(static_cast<size_t>(i) * 2, ' ') + "- item\n";
         return s;
       }()},
      {"wide table", wide_table},
      {"long table", "|a|b|\n|-|-|\n" + repeat("|some cell text|more|\n", 3000)},
      {"long word", repeat("x", 100000)},
      {"long wide word", repeat("語", 30000)},
      {"brackets", repeat("[", 30000) + repeat("](", 3000)},
      {"emphasis", repeat("*_", 30000) + "x" + repeat("_*", 30000)},
      {"backticks", repeat("`", 20000) + "x" + repeat("``", 5000)},
      {"nested emphasis", repeat("**a ", 10000) + repeat("b** ", 10000)},
      {"empty items", repeat("-\n", 20000)},
      {"wide chars in narrow cells", "|日本語|中文|\n|-|-|\n|" + repeat("語", 200) + "|x|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int width : {40, 100}) {
      Result<std::string> r =
          Render(c.md, Options{.width = width, .profile = tui::ColorProfile::kANSI256});
      ASSERT_TRUE(r.ok()) << r.error().Message();
      ExpectOnlyOwnSequences(*r);
      // The size check below uses this stripped text, so colour sequences do not count. For the
      // 20005 bytes of deep quotes the limit is 4 * 20005 + 1024 = 81044.
      const std::string plain = tui::StripAnsi(*r);
      // Stops at the first line that is too wide, as an input like the long word would otherwise
      // report thousands of them.
      for (const std::string& line : Lines(plain)) ASSERT_LE(tui::Width(line), width) << line;
      // Nesting is capped, so the output stays in proportion to the input.
      EXPECT_LE(plain.size(), 4 * c.md.size() + 1024);
    }
  }
}

// The parser library keeps a process-wide table that parses with extensions
// change; overlapping parses lose the strikethrough now and then.
TEST(Render, SafeFromManyThreads) {
  // Uses strikethrough, a bare web address, a table and a task item, all of which need parser
  // extensions. If one is lost in a parse, its markup stays in the text and the comparison fails.
  const std::string md =
      "~~gone~~ and ~~more~~ with www.example.com\n\n| a | b |\n|---|---|\n| ~~x~~ | y |\n\n- [x] "
      "done";
  // Rendered before any thread starts, so it is a result that no other parse could disturb.
  const std::string want = Plain(md, 50);
  // Plain returns an empty string on failure, which would be useless as the expected text.
  ASSERT_NE(want.find("gone"), std::string::npos);
  std::vector<std::future<bool>> runs;
  for (int t = 0; t < 4; ++t) {
    // The async policy forces a thread for each run; the default could put the work off until
    // get() and run it all in turn. The captured references stay valid because every run is waited
    // for before the test ends.
    runs.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < 100; ++i) {
        Result<std::string> r =
            Render(md, Options{.width = 50, .profile = tui::ColorProfile::kNone});
        // Mismatches are passed back through the future, so the checks themselves run on the
        // test's own thread.
        if (!r.ok() || tui::StripAnsi(*r) != want) return false;
      }
      return true;
    }));
  }
  for (auto& f : runs) EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace zelvo::markdown
