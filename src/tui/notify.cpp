/*
 * Decides what an alert becomes and builds its bytes, but writes nothing itself. The program keeps
 * the Focus that NextFocus derives from its messages and hands it to ChooseAlert when a NotifyMsg
 * arrives; DesktopNotificationSequence then formats a desktop alert for the terminal's
 * DesktopProtocol.
 */
#include "tui/notify.h"

#include <utility>

#include "util/text.h"

namespace zelvo::tui {

namespace {

// OSC 777 and OSC 9 end with ST; a BEL in the output is only ever the bell.
constexpr std::string_view kST = "\x1b\\";

// tmux's passthrough: DCS tmux; <the sequence, each ESC doubled> ST.
std::string wrapForTmux(std::string_view seq) {
  std::string out = "\x1bPtmux;";
  for (char c : seq) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += kST;
  return out;
}

bool startsWith(const char* value, std::string_view prefix) {
  return value != nullptr && std::string_view(value).starts_with(prefix);
}

bool is(const char* value, std::string_view want) {
  return value != nullptr && std::string_view(value) == want;
}

}  // namespace

Alert ChooseAlert(AlertStyle style, Focus focus) {
  switch (style) {
    case AlertStyle::kBell:
      return Alert::kBell;
    case AlertStyle::kDesktop:
      return focus == Focus::kFocused ? Alert::kNone : Alert::kDesktop;
    case AlertStyle::kOff:
      break;
  }
  return Alert::kNone;
}

Focus NextFocus(Focus focus, const Msg& msg) {
  if (const auto* f = std::any_cast<FocusMsg>(&msg)) {
    return f->focused ? Focus::kFocused : Focus::kUnfocused;
  }
  return focus;
}

DesktopProtocol DesktopProtocolFromEnv(const std::function<const char*(const char*)>& getenv) {
  DesktopProtocol p;
  const char* term = getenv("TERM");
  const char* program = getenv("TERM_PROGRAM");
  // An empty TMUX counts as unset.
  p.tmux = getenv("TMUX") != nullptr && *getenv("TMUX") != '\0';
  if (p.tmux) return p;  // the terminal outside tmux is not known
  if (is(program, "iTerm.app") || getenv("KITTY_WINDOW_ID") != nullptr ||
      startsWith(term, "xterm-kitty")) {
    p.osc777 = false;
  } else if (is(program, "WezTerm") || is(program, "ghostty") || startsWith(term, "foot") ||
             startsWith(term, "rxvt-unicode") || getenv("VTE_VERSION") != nullptr) {
    p.osc9 = false;
  }
  return p;
}

std::string DesktopNotificationSequence(const DesktopProtocol& protocol, std::string_view title,
                                        std::string_view body) {
  std::string t = StripControlOneLine(title);
  // In OSC 777 a ";" ends the title, so one inside it would start the body early; the body is the
  // last field and keeps its own.
  std::erase(t, ';');
  const std::string b = StripControlOneLine(body);
  std::string out;
  auto add = [&](const std::string& seq) { out += protocol.tmux ? wrapForTmux(seq) : seq; };
  if (protocol.osc777) add("\x1b]777;notify;" + t + ";" + b + std::string(kST));
  // Title "a;b" with body "c" gives "ab: c"; with an empty title the body stands alone, without a
  // leading ": ".
  if (protocol.osc9) add("\x1b]9;" + (t.empty() ? b : t + ": " + b) + std::string(kST));
  return out;
}

Cmd Notify(AlertStyle style, std::string title, std::string body) {
  return RuntimeCmd{NotifyMsg{style, std::move(title), std::move(body)}};
}

}  // namespace zelvo::tui
