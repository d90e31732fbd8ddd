// Markdown to styled terminal text.
//
//   Result<std::string> r = markdown::Render(plaintext, 78);
//   std::string shown = r.ok() ? *r : plaintext;
//
// GitHub-flavoured Markdown (tables, strikethrough, autolinks, task lists) is
// laid out for a terminal with the built-in "dark" style: headings, emphasis,
// code, quotes, lists, tables fitted to the width, rules, links and images with
// their addresses. Text is word-wrapped to the width by grapheme clusters and
// display columns; no line is wider than the width unless it holds a single
// character wider than it. Lines end in "\n" except the last.
//
// The input is untrusted: every control character it holds or spells out
// (C0 but line feed and tab, DEL, C1, and so every escape sequence) is removed
// before layout, so the only escape sequences in the result are the style's
// own SGR sequences. Tabs become spaces.
//
// Safe to call from any thread at once. The time taken is linear in the input
// beyond what the parser needs; some hostile inputs (a table thousands of
// columns wide) make the parser itself slow, so callers on an interface
// thread should render in the background.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "markdown/style.h"
#include "tui/color.h"
#include "util/result.h"

namespace zelvo::markdown {

struct Options {
  // Columns to wrap to; at least 1.
  int width = 80;
  // Colour profile of the escape sequences; the process-wide default when unset.
  std::optional<tui::ColorProfile> profile;
  // Dark() when unset.
  const Style* style = nullptr;
};

// Renders `md` with the options' style. Fails only on an internal error (the parser
// running out of memory); the caller then shows the text as it is.
Result<std::string> Render(std::string_view md, const Options& options);
// The cmark-gfm in use: "cmark-gfm 0.29.0.gfm.6".
std::string CmarkVersion();
Result<std::string> Render(std::string_view md, int width);

}  // namespace zelvo::markdown
