// Costs of the terminal runtime's hot paths: building and drawing a full
// styled frame, redrawing after a one-line change, decoding input, measuring.
#include <benchmark/benchmark.h>

#include <string>

#include "tui/input.h"
#include "tui/renderer.h"
#include "tui/style.h"
#include "tui/zone.h"

namespace {

using namespace zelvo::tui;

// Each benchmark builds its screen or input before the timed loop, so only the call under test is
// measured; the exception is BM_BuildStyledView, whose subject is the building itself. InboxView
// supplies the screen for the build and draw benchmarks and depends on its caller to have set the
// colour profile first. The two draw benchmarks differ in what the renderer remembers: one
// discards it before each frame, the other keeps it. The decoder benchmarks feed a long input in
// 4096-byte pieces, as a terminal read loop would.
constexpr int kWidth = 200;
constexpr int kHeight = 60;

// A screen like the inbox: header, a bordered panel of styled rows with
// zones, a help line; true colour so every row carries colour sequences.
std::string InboxView(int selected) {
  const Style title = Style().Bold().Foreground("#3ecf9a").Padding(0, 1);
  const Style muted = Style().Foreground("#6b7c74");
  const Style row = Style().Foreground("#d7e3dc").Padding(0, 1);
  const Style row_selected =
      Style().Bold().Foreground("#f2f7f4").Background("#1c2a24").Padding(0, 1);
  const Style panel = Style()
                          .Background("#151b18")
                          .Padding(1, 2)
                          .Border(RoundedBorder())
                          .BorderForeground("#2a3530");
  std::vector<std::string> rows;
  // 52 rows, plus 2 border and 2 padding lines, the header and the help line, make 58 lines, which
  // fits the 60 of the screen.
  for (int i = 0; i < kHeight - 8; ++i) {
    std::string text = "sender " + std::to_string(i) + "  " + muted.Render("3 messages") +
                       "  last message about the release notes and a café ☕ meeting";
    const Style& s = i == selected ? row_selected : row;
    rows.push_back(zone::Mark("row" + std::to_string(i), s.Width(kWidth - 10).Render(text)));
  }
  const std::string header = title.Render("ZELVO") + muted.Render("  inbox");
  const std::string help = muted.Render("↑/↓ move  enter open  q quit");
  const std::string view =
      JoinVertical(kLeft, header, panel.Width(kWidth - 2).Render(JoinVertical(kLeft, rows)), help);
  return zone::Scan(view);
}

void BM_BuildStyledView(benchmark::State& state) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  for (auto _ : state) benchmark::DoNotOptimize(InboxView(3));
}
BENCHMARK(BM_BuildStyledView)->Unit(benchmark::kMicrosecond);

void BM_DrawFullFrame(benchmark::State& state) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  const std::string view = InboxView(3);
  Renderer r(kWidth, kHeight);
  size_t bytes = 0;
  for (auto _ : state) {
    // The view is the same in every iteration, so without this the later frames would have no
    // changes to draw.
    r.Invalidate();
    const std::string out = r.Frame(view);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawFullFrame)->Unit(benchmark::kMicrosecond);

void BM_DrawOneLineChanged(benchmark::State& state) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  const std::string a = InboxView(3);
  std::string b = a;
  // Only row 7 matches, as the rows stop at 51. The replacement has the same length, so the layout
  // stays as it was. The name must stay unbroken by colour sequences: if find fails, replace
  // throws.
  b.replace(b.find("sender 7"), 8, "SENDER 7");
  Renderer r(kWidth, kHeight);
  (void)r.Frame(a);
  size_t bytes = 0;
  bool flip = false;
  for (auto _ : state) {
    // The frame before the loop drew a, so the first timed frame must be b; from then on each
    // frame differs from the last by one row.
    flip = !flip;
    const std::string out = r.Frame(flip ? b : a);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DrawOneLineChanged)->Unit(benchmark::kMicrosecond);

void BM_DecodeMixedInput(benchmark::State& state) {
  const std::string chunk =
      "hello world \xc3\xa9\xe6\x97\xa5 \x1b[A\x1b[B\x1bOC\x1b[1;5D\x03\x7f\r\t\x1b[Z"
      "\x1b[<0;120;45M\x1b[<0;120;45m\x1b[<64;10;10M\x1b[5~\x1b[6~\x1bx";
  std::string input;
  while (input.size() < (1u << 20)) input += chunk;
  for (auto _ : state) {
    InputDecoder d;
    std::vector<InputEvent> events;
    events.reserve(input.size() / 2);
    // The chunk is 86 bytes, so the first cut falls 54 bytes into its 48th copy, just after the
    // ESC [ of a mouse release. The decoder must therefore carry unfinished sequences from one
    // Feed to the next.
    for (size_t i = 0; i < input.size(); i += 4096) {
      d.Feed(std::string_view(input).substr(i, 4096), events);
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_DecodeMixedInput)->Unit(benchmark::kMillisecond);

void BM_DecodePaste256K(benchmark::State& state) {
  std::string text;
  while (text.size() < 256 * 1024) text += "-----BEGIN PGP MESSAGE-----\r\nhQIMA0x7 ünï\r\n";
  const std::string input = "\x1b[200~" + text + "\x1b[201~";
  for (auto _ : state) {
    InputDecoder d;
    std::vector<InputEvent> events;
    // The paste takes 65 reads and its closing marker arrives in the last, so the decoder has to
    // hold the paste state across all of them.
    for (size_t i = 0; i < input.size(); i += 4096) {
      d.Feed(std::string_view(input).substr(i, 4096), events);
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_DecodePaste256K)->Unit(benchmark::kMicrosecond);

void BM_WidthOfStyledLine(benchmark::State& state) {
  ScopedColorProfile tc(ColorProfile::kTrueColor);
  std::string line;
  // Each pass adds 12 columns, with 日 and 本 taking two each, so the loop ends at 204 after 17
  // passes. The colour sequences add bytes but no columns.
  while (Width(line) < 200) {
    line += Style().Bold().Foreground("#3ecf9a").Render("word") + " " +
            Style().Foreground("#6b7c74").Render("日本 é") + " ";
  }
  for (auto _ : state) benchmark::DoNotOptimize(Width(line));
}
BENCHMARK(BM_WidthOfStyledLine);

}  // namespace

BENCHMARK_MAIN();
