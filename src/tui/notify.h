// Telling the user that something happened: the terminal bell, or a desktop
// notification that the terminal passes on to the desktop (OSC 777 and
// OSC 9), sent only while the terminal window does not have the focus.
//
//   return tui::Notify(tui::AlertStyle::kDesktop, "zelvo", "2 new messages");
//
// The program decides, not the model: it follows the focus reports of the
// terminal (ProgramOptions::focus_reporting) and writes the alert between two
// frames. A terminal that never reports its focus is treated as not looking,
// so it gets every desktop notification. Whatever a notification says ends up
// in the notification daemon's history: give it no secret.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "tui/msg.h"

namespace zelvo::tui {

// ---- Deciding -------------------------------------------------------------

// What the terminal said about its focus last; kUnknown before it said
// anything, and again after the terminal was lent to a child.
enum class Focus { kUnknown, kFocused, kUnfocused };

// What the user asked to be told with.
enum class AlertStyle { kBell, kDesktop, kOff };

// What an alert becomes.
enum class Alert { kNone, kBell, kDesktop };

// The bell rings whatever the focus (it is quiet when the user is looking
// anyway); a desktop notification goes out unless the window has the focus,
// where the screen shows the news already; off is off.
Alert ChooseAlert(AlertStyle style, Focus focus);

// The focus after `msg`, which may be a FocusMsg; any other message leaves it.
Focus NextFocus(Focus focus, const Msg& msg);

// ---- The bytes --------------------------------------------------------------

// Which desktop-notification sequences reach the terminal.
struct DesktopProtocol {
  bool osc777 = true;  // OSC 777 ; notify ; title ; body  (urxvt, foot, VTE, WezTerm, Ghostty)
  bool osc9 = true;    // OSC 9 ; title: body  (iTerm2, kitty, and others)
  // Inside tmux: each sequence wrapped for tmux to pass through (it does
  // with `allow-passthrough on`, and drops it otherwise).
  bool tmux = false;
};

// The protocol for the terminal the environment describes (TERM,
// TERM_PROGRAM, TMUX, KITTY_WINDOW_ID, VTE_VERSION): the one sequence a known
// terminal takes, since a terminal that takes both would show two
// notifications; both for a terminal not known here.
DesktopProtocol DesktopProtocolFromEnv(const std::function<const char*(const char*)>& getenv);

// The sequences of one notification, ended by ST. Control characters are
// removed from both texts and ";" from the title, so neither can end the
// sequence early or add fields.
std::string DesktopNotificationSequence(const DesktopProtocol& protocol, std::string_view title,
                                        std::string_view body);

inline constexpr std::string_view kBell = "\a";
// Focus reporting: the terminal sends CSI I and CSI O.
inline constexpr std::string_view kFocusReportOn = "\x1b[?1004h";
inline constexpr std::string_view kFocusReportOff = "\x1b[?1004l";

// ---- The command ----------------------------------------------------------------

struct NotifyMsg {
  AlertStyle style = AlertStyle::kBell;
  std::string title;
  std::string body;
};

// Alerts the user with `style`, as ChooseAlert decides with the focus the
// program knows. Dropped while the terminal is lent to a child.
Cmd Notify(AlertStyle style, std::string title, std::string body);

}  // namespace zelvo::tui
