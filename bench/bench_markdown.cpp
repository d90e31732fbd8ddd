// Markdown rendering: a large ordinary message and hostile inputs of the same
// size, at the message screen's width.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <string>

#include "markdown/render.h"

namespace {

using zelvo::markdown::Options;
using zelvo::markdown::Render;

constexpr size_t kSize = 128 * 1024;
constexpr int kWidth = 100;

std::string Repeat(std::string_view unit, size_t size) {
  std::string out;
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// A long message with every kind of element, repeated up to the size.
std::string Message() {
  const std::string part =
      "## Status of the migration\n\n"
      "The *new* storage layer is **live** for most accounts; the `sync` job moves the rest "
      "tonight. See [the runbook](https://wiki.example.com/runbook) or www.example.org for "
      "details, and ~~ignore~~ the old dashboard.\n\n"
      "> Keep the old keys until every device has checked in. Devices that have not checked\n"
      "> in for 30 days are removed.\n\n"
      "- prepare the volumes\n- copy the data\n  - verify checksums\n  - [x] compare counts\n"
      "- [ ] switch the readers\n\n"
      "1. stop the writers\n2. flip the flag\n\n"
      "```sh\nrsync -a --checksum /srv/old/ /srv/new/\nsystemctl restart storage\n```\n\n"
      "| host | state | note |\n|:-----|:-----:|-----:|\n| db1 | done | 12 GB |\n"
      "| db2 | copying | 40 % of 1.2 TB, about two hours left |\n\n---\n\n";
  return Repeat(part, kSize);
}

void RenderBench(benchmark::State& state, const std::string& md) {
  const Options opts{.width = kWidth, .profile = zelvo::tui::ColorProfile::kTrueColor};
  for (auto _ : state) {
    auto r = Render(md, opts);
    if (!r.ok()) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}

void BM_RenderMessage(benchmark::State& state) { RenderBench(state, Message()); }
BENCHMARK(BM_RenderMessage)->Unit(benchmark::kMillisecond);

void BM_RenderPlainText(benchmark::State& state) {
  RenderBench(state, Repeat("Just words of an ordinary letter that go on for a while.\n\n", kSize));
}
BENCHMARK(BM_RenderPlainText)->Unit(benchmark::kMillisecond);

// Hostile inputs of the same size.
std::string Hostile(int64_t which, std::string* label) {
  std::string md;
  switch (which) {
    case 0:
      *label = "deep quotes";
      md = std::string(kSize, '>') + " x";
      break;
    case 1:
      *label = "deep lists";
      md = Repeat("- ", kSize);
      break;
    case 2: {
      *label = "table 8000 columns";
      const std::string row = Repeat("|c", 16000) + "|\n";
      md = row + Repeat("|-", 16000) + "|\n";
      md += Repeat(row, kSize - md.size());
      break;
    }
    case 3:
      *label = "table 20000 rows";
      md = "|a|b|\n|-|-|\n" + Repeat("|x|y|\n", kSize);
      break;
    case 4:
      *label = "open brackets";
      md = std::string(kSize, '[');
      break;
    case 5:
      *label = "link openers";
      md = Repeat("[a](", kSize);
      break;
    case 6:
      *label = "emphasis runs";
      md = Repeat("*_", kSize);
      break;
    case 7:
      *label = "backtick runs";
      for (size_t i = 1; md.size() < kSize; ++i) md += std::string(i % 64, '`') + "a";
      break;
    case 8:
      *label = "one long word";
      md = std::string(kSize, 'x');
      break;
    default:
      break;
  }
  return md;
}

// Parse and layout together.
void BM_RenderHostile(benchmark::State& state) {
  std::string label;
  const std::string md = Hostile(state.range(0), &label);
  state.SetLabel(label);
  RenderBench(state, md);
}
BENCHMARK(BM_RenderHostile)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The parser alone on the same inputs: what is left of the times above is
// the renderer's own work.
void ParseBench(benchmark::State& state, const std::string& md) {
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
      cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(p, md.data(), md.size());
    cmark_node* doc = cmark_parser_finish(p);
    cmark_node_free(doc);
    cmark_parser_free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}

void BM_ParseMessage(benchmark::State& state) { ParseBench(state, Message()); }
BENCHMARK(BM_ParseMessage)->Unit(benchmark::kMillisecond);

void BM_ParseHostile(benchmark::State& state) {
  std::string label;
  const std::string md = Hostile(state.range(0), &label);
  state.SetLabel(label);
  ParseBench(state, md);
}
BENCHMARK(BM_ParseHostile)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
