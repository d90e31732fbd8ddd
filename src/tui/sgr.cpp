/*
 * Gathers the attributes that are set, then the two colours, into one list joined by semicolons,
 * and wraps it as an escape sequence.
 */
#include "tui/sgr.h"

#include <string_view>

namespace zelvo::tui {
namespace {

void AppendParam(std::string& params, std::string_view p) {
  // An empty parameter would read as 0, a reset, so none is added.
  if (p.empty()) return;
  if (!params.empty()) params += ';';
  params += p;
}

}  // namespace

void AppendSGRParams(std::string& params, const TextAttrs& a, ColorProfile profile) {
  // The order is fixed so that equal attributes always give equal bytes.
  if (a.bold) AppendParam(params, "1");
  if (a.faint) AppendParam(params, "2");
  if (a.italic) AppendParam(params, "3");
  if (a.underline) AppendParam(params, "4");
  if (a.reverse) AppendParam(params, "7");
  if (a.strike) AppendParam(params, "9");
  AppendParam(params, ColorParams(a.fg, false, profile));
  AppendParam(params, ColorParams(a.bg, true, profile));
}

std::string SGR(const TextAttrs& a, ColorProfile profile) {
  std::string params;
  AppendSGRParams(params, a, profile);
  // With no parameters the sequence would be "ESC [ m", which resets styles instead of leaving
  // them alone.
  if (params.empty()) return params;
  return "\x1b[" + params + "m";
}

}  // namespace zelvo::tui
