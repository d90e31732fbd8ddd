// Decoding terminal input into key, mouse and paste events.
//
// A byte-at-a-time state machine with no clock of its own: the reader feeds
// whatever bytes arrived and, when none arrived for TimeoutAfter(), calls
// Timeout() so a lone ESC becomes "esc" and a cut-off sequence is let go.
//   InputDecoder d;
//   for (auto& ev : d.Feed("\x1b[A")) ...    // KeyMsg{"up"}
//   d.Feed("\x1b");  d.Timeout();             // KeyMsg{"esc"}
//
// Names: printable text as typed ("a", "G", "é", " "), "enter", "tab",
// "shift+tab", "backspace", "esc", "up", "down", "left", "right", "home",
// "end", "pgup", "pgdown", "insert", "delete", "f1".."f20", "ctrl+a".."ctrl+z",
// modifiers as "ctrl+alt+shift+<key>" ("ctrl+left", "alt+x"). The xterm,
// rxvt, linux console and tmux forms of a key give the same name. Mouse
// events come from SGR (1006), urxvt (1015) and X10 reports; a bracketed paste
// comes whole as one PasteMsg, its line ends as "\n". Focus reports (CSI I,
// CSI O) become FocusMsg.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tui/msg.h"

namespace zelvo::tui {

using InputEvent = std::variant<KeyMsg, MouseMsg, PasteMsg, FocusMsg>;

// The event as a message for Update.
Msg ToMsg(InputEvent ev);

// How long a lone ESC waits for a sequence to follow.
inline constexpr std::chrono::milliseconds kEscapeTimeout{50};
// How long a paste may stall before what arrived is delivered.
inline constexpr std::chrono::milliseconds kPasteTimeout{1000};

class InputDecoder {
 public:
  // Decodes `bytes`; appends the events they complete to `out`.
  void Feed(std::string_view bytes, std::vector<InputEvent>& out);
  std::vector<InputEvent> Feed(std::string_view bytes);

  // No byte arrived for TimeoutAfter(): completes or drops what is pending.
  void Timeout(std::vector<InputEvent>& out);
  std::vector<InputEvent> Timeout();

  // How long to wait for more input before calling Timeout; zero when nothing is pending.
  std::chrono::milliseconds TimeoutAfter() const;

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxF, kX10, kUtf8, kSkip, kPaste };

  void Step(unsigned char b, std::vector<InputEvent>& out);
  void Ground(unsigned char b, bool alt, std::vector<InputEvent>& out);
  void Csi(unsigned char final_byte, std::vector<InputEvent>& out);
  void Ss3(unsigned char final_byte, std::vector<InputEvent>& out);
  void Key(std::string name, bool alt, std::vector<InputEvent>& out);
  void Reset();

  State state_ = State::kGround;
  bool alt_ = false;      // an ESC came before the key being read
  std::string seq_;       // parameters of the sequence being read, or UTF-8 bytes
  size_t utf8_need_ = 0;  // bytes of the character being read
  std::string paste_;
  std::vector<int> params_;  // numbers of the sequence being decoded (reused)
  MouseButton x10_pressed_ = MouseButton::None;
};

}  // namespace zelvo::tui
