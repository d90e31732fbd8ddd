// Widgets under load: a viewport frame over a long rendered message, and
// keystrokes and pastes in a text area holding 256 KiB.
#include <benchmark/benchmark.h>

#include <string>

#include "markdown/render.h"
#include "tui/color.h"
#include "tui/widgets/text_area.h"
#include "tui/widgets/text_input.h"
#include "tui/widgets/viewport.h"

namespace {

using namespace zelvo::tui;

// Large texts are built from whole copies of a small unit, then put into a widget whose update or
// drawing is timed. Repeat is the base of the viewport, armoured and one-line texts; its unit must
// not be empty, or its loop would never end. Keystrokes holds the shared typing loop, so its two
// callers differ only in how the same amount of text is split into lines.
std::string Repeat(std::string_view unit, size_t size) {
  std::string out;
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// Armoured text: 64-column lines, as pasted into the decrypt screen.
std::string Armored(size_t size) {
  // The size limits the body alone: 256 KiB gives 4032 lines of 65 bytes with their line feeds,
  // and the two armour lines come on top.
  return "-----BEGIN PGP MESSAGE-----\n\n" +
         Repeat("hQIMA0jXk3Fq5xY8AQ//Wd1f3kq9Zb2mV7cT0rLsXyQ4uJpN8aE6gH1iK5oR2wS3\n", size) +
         "-----END PGP MESSAGE-----\n";
}

void BM_ViewportFrame(benchmark::State& state) {
  ScopedColorProfile profile(ColorProfile::kTrueColor);
  const std::string part =
      "## Heading\n\nSome *emphasis*, **strong** text, `code` and [a link](https://x.example) "
      "in a paragraph long enough to wrap over several lines of the viewport.\n\n"
      "- item one\n- item two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
  auto rendered = zelvo::markdown::Render(Repeat(part, 128 * 1024), 98);
  Viewport vp(96, 40);
  vp.SetContent(*rendered);
  // This needs the content set first, as the line count comes from it. Half-way down, the window
  // has text above and below it.
  vp.SetYOffset(vp.TotalLineCount() / 2);
  for (auto _ : state) benchmark::DoNotOptimize(vp.View());
}
BENCHMARK(BM_ViewportFrame)->Unit(benchmark::kMicrosecond);

// One keystroke and the frame it causes; typing and deleting keep the size.
void Keystrokes(benchmark::State& state, const std::string& text) {
  ScopedColorProfile profile(ColorProfile::kTrueColor);
  TextArea area;
  area.SetWidth(92);
  area.SetHeight(13);
  area.SetShowLineNumbers(false);
  area.Focus();
  area.SetValue(text);
  // Starting from the top makes the 2000 steps down end at a known place, near the middle of the
  // roughly 4035 armoured lines.
  area.Update(KeyMsg{"ctrl+home"});
  for (int i = 0; i < 2000; ++i) area.Update(KeyMsg{"down"});
  for (auto _ : state) {
    area.Update(KeyMsg{"x"});
    benchmark::DoNotOptimize(area.View());
    area.Update(KeyMsg{"backspace"});
    benchmark::DoNotOptimize(area.View());
  }
  // An iteration is two keys, each with its own frame, so the item rate is per keystroke.
  state.SetItemsProcessed(state.iterations() * 2);
}

void BM_TextAreaKeystroke256K(benchmark::State& state) { Keystrokes(state, Armored(256 * 1024)); }
BENCHMARK(BM_TextAreaKeystroke256K)->Unit(benchmark::kMicrosecond);

// With no line feed, all 262140 bytes form one logical line, so each key edits a huge line instead
// of a 64-column one.
void BM_TextAreaKeystroke256KOneLine(benchmark::State& state) {
  Keystrokes(state, Repeat("word ", 256 * 1024));
}
BENCHMARK(BM_TextAreaKeystroke256KOneLine)->Unit(benchmark::kMicrosecond);

void BM_TextAreaPaste256K(benchmark::State& state) {
  const std::string text = Armored(256 * 1024);
  for (auto _ : state) {
    // A new area each time keeps pastes from piling up; its set-up and first frame are part of the
    // measured time.
    TextArea area;
    area.SetWidth(92);
    area.SetHeight(13);
    area.Focus();
    area.Update(PasteMsg{text});
    benchmark::DoNotOptimize(area.View());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextAreaPaste256K)->Unit(benchmark::kMillisecond);

void BM_TextInputKeystroke(benchmark::State& state) {
  TextInput in;
  in.SetWidth(48);
  in.Focus();
  // 200 characters in a 48-column field make the view show only a part of the value.
  in.SetValue(std::string(200, 'a'));
  for (auto _ : state) {
    in.Update(KeyMsg{"x"});
    in.Update(KeyMsg{"backspace"});
    benchmark::DoNotOptimize(in.View());
  }
}
BENCHMARK(BM_TextInputKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
