// Markdown rendering: a large ordinary message and hostile inputs of the same
// size, at the message screen's width.
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "markdown/bounds.h"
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

long PeakGrowthKB(const std::string& md, int width);

// The goal: an ordinary message at the plaintext limit in under 10 ms.
void BM_RenderMessage(benchmark::State& state) {
  const std::string md = Message();
  RenderBench(state, md);
  state.counters["peak_MB"] = static_cast<double>(PeakGrowthKB(md, kWidth)) / 1024.0;
}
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

// ---- Bounds ---------------------------------------------------------------------
// For each family of inputs that the parser handles super-linearly, the
// largest member the bounds still let through (at most the plaintext limit),
// rendered as the message screen renders it. Its time and peak memory are what
// the bounds promise; "peak_MB" is the growth of a child process that renders
// it once.

struct Family {
  const char* name;
  std::function<std::string(size_t)> make;  // grows with n
};

std::string Table(size_t columns, size_t rows, std::string_view row) {
  std::string md = Repeat("|a", columns * 2) + "|\n" + Repeat("|-", columns * 2) + "|\n";
  for (size_t i = 0; i < rows && md.size() < kSize; ++i) md += std::string(row) + "\n";
  return md;
}

std::string Paragraphs(std::string_view unit, size_t per, size_t total) {
  std::string md;
  for (size_t done = 0; done < total && md.size() < kSize;) {
    for (size_t i = 0; i < per && done < total; ++i, ++done) md += unit;
    md += "\n\n";
  }
  return md;
}

const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {"table columns", [](size_t n) { return Table(n, 1, "|x|"); }},
      {"wide header over one-cell rows", [](size_t n) { return Table(250, n, "x"); }},
      {"narrow table rows", [](size_t n) { return Table(2, n, "|x|y|"); }},
      {"4-column header over thousands of one-cell rows",
       [](size_t n) { return Table(4, n, "x"); }},
      {"body row of pipes", [](size_t n) { return "|a|\n|-|\n" + std::string(n, '|') + "\n"; }},
      {"deep list on one line", [](size_t n) { return Repeat("- ", 2 * n) + "x"; }},
      {"real deep list",
       [](size_t n) {
         std::string md;
         for (size_t d = 0; d < n; ++d) md += std::string(2 * d, ' ') + "- a\n";
         return md;
       }},
      {"deep quotes", [](size_t n) { return std::string(n, '>') + " x"; }},
      {"open brackets, one paragraph", [](size_t n) { return std::string(n, '['); }},
      {"open brackets, many paragraphs", [](size_t n) { return Paragraphs("[", 2000, n); }},
      {"emphasis runs, one paragraph", [](size_t n) { return Repeat("*_", 2 * n); }},
      {"emphasis runs, many paragraphs", [](size_t n) { return Paragraphs("*_", 1000, n); }},
      {"link openers", [](size_t n) { return Repeat("[a](", 4 * n); }},
      {"e-mail addresses", [](size_t n) { return Repeat("a@b.", 4 * n); }},
      {"plain text", [](size_t n) { return Repeat("words ", n); }},
  };
  return f;
}

// The largest n whose input is within bounds and the size limit.
std::string WorstUnderBound(const Family& f, size_t* n_out) {
  auto fits = [&](size_t n) {
    const std::string md = f.make(n);
    return md.size() <= kSize && !zelvo::markdown::TooCostly(md);
  };
  size_t lo = 1;
  size_t hi = 1;
  while (fits(hi) && hi < kSize) hi *= 2;
  while (lo + 1 < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  *n_out = lo;
  return f.make(lo);
}

long HighWaterKB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

// Growth of the peak resident memory of a child that renders `md` once at
// `width`. The child starts from the benchmark's own heap, whose free pages a
// render could reuse unseen, so it first hands them back to the system and
// restarts the peak count at what is resident; the growth is then the
// render's own.
long PeakGrowthKB(const std::string& md, int width) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);  // 5: reset the peak resident size to the current one
      std::fclose(f);
    }
    const long before = HighWaterKB();
    auto r = zelvo::markdown::RenderBounded(
        md, {.width = width, .profile = zelvo::tui::ColorProfile::kTrueColor});
    benchmark::DoNotOptimize(r);
    const long grew = HighWaterKB() - before;
    (void)!write(fds[1], &grew, sizeof grew);
    _exit(0);
  }
  close(fds[1]);
  long grew = -1;
  if (pid < 0 || read(fds[0], &grew, sizeof grew) != static_cast<ssize_t>(sizeof grew)) grew = -1;
  close(fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return grew;
}

void BM_WorstUnderBound(benchmark::State& state) {
  const Family& f = Families()[static_cast<size_t>(state.range(0))];
  size_t n = 0;
  const std::string md = WorstUnderBound(f, &n);
  state.SetLabel(std::string(f.name) + " n=" + std::to_string(n) +
                 " bytes=" + std::to_string(md.size()));
  const int width = static_cast<int>(state.range(1));
  const Options opts{.width = width, .profile = zelvo::tui::ColorProfile::kTrueColor};
  bool formatted = true;
  for (auto _ : state) {
    auto r = zelvo::markdown::RenderBounded(md, opts);
    formatted = r.formatted;
    benchmark::DoNotOptimize(r);
  }
  state.counters["formatted"] = formatted ? 1 : 0;
  state.counters["peak_MB"] = static_cast<double>(PeakGrowthKB(md, width)) / 1024.0;
}
BENCHMARK(BM_WorstUnderBound)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {20, 100, 300}})
    ->Unit(benchmark::kMillisecond);

// The hostile inputs above as the message screen renders them: recognised
// before parsing and laid out as plain text.
void BM_RenderBoundedHostile(benchmark::State& state) {
  std::string label;
  const std::string md = Hostile(state.range(0), &label);
  state.SetLabel(label);
  const Options opts{.width = kWidth, .profile = zelvo::tui::ColorProfile::kTrueColor};
  for (auto _ : state) {
    auto r = zelvo::markdown::RenderBounded(md, opts);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RenderBoundedHostile)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The check alone on an ordinary message of the limit's size.
void BM_MeasureMessage(benchmark::State& state) {
  const std::string md = Message();
  for (auto _ : state) benchmark::DoNotOptimize(zelvo::markdown::Measure(md));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * md.size()));
}
BENCHMARK(BM_MeasureMessage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
