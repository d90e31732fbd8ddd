#include "tui/input.h"

#include <algorithm>
#include <array>
#include <optional>

#include "tui/input_keys.h"
#include "util/text.h"

namespace zelvo::tui {
namespace {

constexpr unsigned char kEsc = 0x1b;
// Longest parameter string kept for a sequence; anything longer is garbage.
constexpr size_t kMaxSequence = 32;
constexpr std::string_view kPasteEnd = "\x1b[201~";

// Modifier prefix of an xterm modifier parameter (1 + shift 1, alt 2, ctrl 4, meta 8).
std::string Modifiers(int param, bool alt) {
  const int bits = param > 1 ? param - 1 : 0;
  std::string p;
  if (bits & 4) p += "ctrl+";
  if ((bits & 2) || (bits & 8) || alt) p += "alt+";
  if (bits & 1) p += "shift+";
  return p;
}

using input_keys::ByteKey;
using input_keys::LetterKey;
using input_keys::TildeKey;

// Name of a key given by its code point with modifiers (CSI u, modifyOtherKeys).
std::string CodeKey(int code, int mods) {
  const int bits = mods > 1 ? mods - 1 : 0;
  std::string base;
  switch (code) {
    case 9:
      base = "tab";
      break;
    case 13:
      base = "enter";
      break;
    case 27:
      base = "esc";
      break;
    case 8:
    case 127:
      base = "backspace";
      break;
    default:
      // Control characters (C0, DEL, C1) and what is no character are no keys.
      if (code < 0 || IsControlRune(static_cast<char32_t>(code)) || code > 0x10FFFF ||
          (code >= 0xD800 && code <= 0xDFFF)) {
        return {};
      }
      if ((bits & 1) && code >= 'a' && code <= 'z' && (bits & ~1) == 0) {
        return std::string(1, static_cast<char>(code - 'a' + 'A'));
      }
      AppendRune(base, static_cast<char32_t>(code));
      if ((bits & ~1) == 0) return base;  // shift alone is in the character already
      return Modifiers(1 + (bits & ~1), false) + base;
  }
  return Modifiers(mods, false) + base;
}

// Splits "1;5" into numbers; empty fields are -1. Returns false on anything else.
bool Params(std::string_view s, std::vector<int>& out) {
  out.clear();
  int v = -1;
  for (char c : s) {
    if (c == ';') {
      out.push_back(v);
      v = -1;
    } else if (c >= '0' && c <= '9') {
      v = (v < 0 ? 0 : v) * 10 + (c - '0');
      if (v > 1000000) return false;
    } else {
      return false;
    }
  }
  out.push_back(v);
  return true;
}

int Param(const std::vector<int>& p, size_t i, int dflt) {
  return i < p.size() && p[i] >= 0 ? p[i] : dflt;
}

// A mouse report: button bits as in xterm (low 2 bits button, 4 shift, 8 alt,
// 16 ctrl, 32 motion, 64 wheel, 128 extra buttons), 1-based cell.
MouseMsg Mouse(int cb, int x, int y, bool release) {
  MouseMsg m;
  m.x = x > 0 ? x - 1 : 0;
  m.y = y > 0 ? y - 1 : 0;
  m.shift = cb & 4;
  m.alt = cb & 8;
  m.ctrl = cb & 16;
  const int low = cb & 3;
  if (cb & 64) {
    static constexpr std::array<MouseButton, 4> kWheel = {
        MouseButton::WheelUp, MouseButton::WheelDown, MouseButton::WheelLeft,
        MouseButton::WheelRight};
    m.button = (cb & 128) ? MouseButton::None : kWheel[low];
    m.action = MouseAction::Press;
    return m;
  }
  static constexpr std::array<MouseButton, 4> kButtons = {MouseButton::Left, MouseButton::Middle,
                                                          MouseButton::Right, MouseButton::None};
  m.button = (cb & 128) ? MouseButton::None : kButtons[low];
  m.action =
      (cb & 32) ? MouseAction::Motion : (release ? MouseAction::Release : MouseAction::Press);
  return m;
}

std::string NormalisePaste(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return ToValidUTF8(out);
}

}  // namespace

Msg ToMsg(InputEvent ev) {
  return std::visit([](auto&& e) { return Msg(std::forward<decltype(e)>(e)); }, std::move(ev));
}

void InputDecoder::Reset() {
  state_ = State::kGround;
  alt_ = false;
  seq_.clear();
  utf8_need_ = 0;
}

void InputDecoder::Key(std::string name, bool alt, std::vector<InputEvent>& out) {
  if (name.empty()) return;
  // A key name is compared and may be shown: one holding a control character
  // (which only a hostile or broken sequence could bring) is no key.
  // Names are valid UTF-8 by the time they get here, so the bytes tell the
  // control characters of IsControlRune: a C0 control or DEL is its byte, a
  // C1 control is 0xC2 followed by 0x80..0x9F.
  for (size_t i = 0; i < name.size(); ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) return;
    if (b == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next < 0xA0) return;
    }
  }
  out.emplace_back(KeyMsg{alt ? "alt+" + name : std::move(name)});
}

std::vector<InputEvent> InputDecoder::Feed(std::string_view bytes) {
  std::vector<InputEvent> out;
  Feed(bytes, out);
  return out;
}

void InputDecoder::Feed(std::string_view bytes, std::vector<InputEvent>& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (state_ == State::kPaste) {
      // Pastes are large: look for the end marker in whole chunks rather than
      // stepping through every byte.
      const size_t old = paste_.size();
      paste_.append(bytes.substr(i));
      const size_t from = old >= kPasteEnd.size() ? old - (kPasteEnd.size() - 1) : 0;
      const size_t end = paste_.find(kPasteEnd, from);
      if (end == std::string::npos) return;
      i = bytes.size() - (paste_.size() - (end + kPasteEnd.size()));
      paste_.resize(end);
      out.emplace_back(PasteMsg{NormalisePaste(paste_)});
      paste_.clear();
      paste_.shrink_to_fit();
      Reset();
      continue;
    }
    Step(static_cast<unsigned char>(bytes[i++]), out);
  }
}

void InputDecoder::Step(unsigned char b, std::vector<InputEvent>& out) {
  switch (state_) {
    case State::kGround:
      if (b == kEsc) {
        state_ = State::kEsc;
        alt_ = false;
        return;
      }
      Ground(b, false, out);
      return;

    case State::kEsc:
      if (b == '[') {
        state_ = State::kCsi;
        seq_.clear();
      } else if (b == 'O') {
        state_ = State::kSs3;
        seq_.clear();
      } else if (b == kEsc) {
        // ESC ESC: either alt+<sequence> (rxvt) or two escapes; a third ESC
        // settles the first as "esc".
        if (alt_) Key("esc", false, out);
        alt_ = true;
      } else {
        if (alt_) Key("esc", false, out);
        state_ = State::kGround;
        Ground(b, true, out);
      }
      return;

    case State::kCsi:
      if (seq_.empty() && b == '[') {
        state_ = State::kLinuxF;
        return;
      }
      if (seq_.empty() && b == 'M') {
        state_ = State::kX10;
        return;
      }
      if (b == '$' && !seq_.empty() && seq_.find_first_not_of("0123456789;") == std::string::npos) {
        Csi(b, out);  // rxvt: shift+<key> ends in '$'
        return;
      }
      if (b >= 0x20 && b <= 0x3f) {
        seq_ += static_cast<char>(b);
        if (seq_.size() > kMaxSequence) {
          Reset();
          state_ = State::kSkip;
        }
        return;
      }
      if (b >= 0x40 && b <= 0x7e) {
        Csi(b, out);
        return;
      }
      // A byte that cannot be part of the sequence ends it and counts on its own.
      Reset();
      Step(b, out);
      return;

    case State::kSkip:
      // The rest of an over-long sequence: dropped up to its final byte.
      if (b >= 0x20 && b <= 0x3f) return;
      Reset();
      if (b >= 0x40 && b <= 0x7e) return;
      Step(b, out);
      return;

    case State::kSs3:
      if ((b >= '0' && b <= '9') || b == ';') {
        seq_ += static_cast<char>(b);
        if (seq_.size() > kMaxSequence) {
          Reset();
          state_ = State::kSkip;
        }
        return;
      }
      if (b >= 0x40 && b <= 0x7e) {
        Ss3(b, out);
        return;
      }
      Reset();
      Step(b, out);
      return;

    case State::kLinuxF:
      if (b >= 'A' && b <= 'E') {
        const bool alt = alt_;
        Reset();
        Key("f" + std::to_string(b - 'A' + 1), alt, out);
        return;
      }
      Reset();
      Step(b, out);
      return;

    case State::kX10:
      seq_ += static_cast<char>(b);
      if (seq_.size() == 3) {
        const int cb = static_cast<unsigned char>(seq_[0]) - 32;
        const int x = static_cast<unsigned char>(seq_[1]) - 32;
        const int y = static_cast<unsigned char>(seq_[2]) - 32;
        Reset();
        if (cb < 0) return;
        MouseMsg m = Mouse(cb, x, y, false);
        // X10 reports do not say which button was let go: it is the one pressed.
        if ((cb & 3) == 3 && !(cb & (32 | 64))) {
          m.action = MouseAction::Release;
          m.button = x10_pressed_;
          x10_pressed_ = MouseButton::None;
        } else if (m.action == MouseAction::Press && !(cb & 64)) {
          x10_pressed_ = m.button;
        }
        out.emplace_back(m);
      }
      return;

    case State::kUtf8:
      if ((b & 0xc0) == 0x80) {
        seq_ += static_cast<char>(b);
        if (seq_.size() == utf8_need_) {
          size_t len;
          const char32_t cp = DecodeRune(seq_, 0, &len);
          std::string text = std::move(seq_);
          const bool alt = alt_;
          Reset();
          if (!(cp == 0xFFFD && len == 1)) {
            // C1 controls are not keys.
            if (cp >= 0xa0) Key(std::move(text), alt, out);
          }
        }
        return;
      }
      Reset();  // a broken character is dropped; the byte counts on its own
      Step(b, out);
      return;

    case State::kPaste:
      paste_ += static_cast<char>(b);
      return;
  }
}

void InputDecoder::Ground(unsigned char b, bool alt, std::vector<InputEvent>& out) {
  if (b >= 0x20 && b < 0x7f) {
    Key(std::string(1, static_cast<char>(b)), alt, out);  // most of what is typed
    return;
  }
  if (b < 0x80) {
    Key(ByteKey(b), alt, out);
    return;
  }
  size_t need = 0;
  if (b >= 0xc2 && b <= 0xdf) {
    need = 2;
  } else if (b >= 0xe0 && b <= 0xef) {
    need = 3;
  } else if (b >= 0xf0 && b <= 0xf4) {
    need = 4;
  } else {
    return;  // not the start of a character
  }
  state_ = State::kUtf8;
  alt_ = alt;
  seq_.assign(1, static_cast<char>(b));
  utf8_need_ = need;
}

void InputDecoder::Csi(unsigned char f, std::vector<InputEvent>& out) {
  const std::string seq = std::move(seq_);
  const bool alt = alt_;
  Reset();

  std::vector<int>& p = params_;
  if (!seq.empty() && seq[0] == '<') {  // SGR mouse
    if ((f == 'M' || f == 'm') && Params(std::string_view(seq).substr(1), p) && p.size() == 3 &&
        p[0] >= 0) {
      out.emplace_back(Mouse(p[0], Param(p, 1, 1), Param(p, 2, 1), f == 'm'));
    }
    return;
  }
  if (!Params(seq, p)) return;  // private or unknown parameters: not input we know

  if (f == 'M' && p.size() == 3 && p[0] >= 32) {  // urxvt mouse
    const int cb = p[0] - 32;
    MouseMsg m = Mouse(cb, p[1], p[2], false);
    if ((cb & 3) == 3 && !(cb & (32 | 64))) {
      m.action = MouseAction::Release;
      m.button = x10_pressed_;
      x10_pressed_ = MouseButton::None;
    } else if (m.action == MouseAction::Press && !(cb & 64)) {
      x10_pressed_ = m.button;
    }
    out.emplace_back(m);
    return;
  }
  if (f == '~' || f == '$' || f == '^' || f == '@') {
    const int code = Param(p, 0, -1);
    if (code == 200) {
      state_ = State::kPaste;
      paste_.clear();
      return;
    }
    if (code == 27 && p.size() == 3) {  // xterm modifyOtherKeys
      Key(CodeKey(Param(p, 2, 0), Param(p, 1, 1)), alt, out);
      return;
    }
    const auto name = TildeKey(code);
    if (!name) return;
    int mods = Param(p, 1, 1);
    if (f == '$') mods = 2;
    if (f == '^') mods = 5;
    if (f == '@') mods = 6;
    Key(Modifiers(mods, alt) + std::string(*name), false, out);
    return;
  }
  if (f == 'u') {  // CSI code ; mods u
    Key(CodeKey(Param(p, 0, 0), Param(p, 1, 1)), alt, out);
    return;
  }
  if (f == 'Z') {
    // Back-tab is shift+tab whatever else is held.
    Key(Modifiers(1 + ((std::max(1, Param(p, 1, 1)) - 1) | 1), alt) + "tab", false, out);
    return;
  }
  if ((f == 'I' || f == 'O') && seq.empty()) {  // focus reports (mode 1004)
    out.emplace_back(FocusMsg{f == 'I'});
    return;
  }
  if (f >= 'a' && f <= 'd' && seq.empty()) {  // rxvt shift+arrow
    Key(Modifiers(2, alt) + std::string(*LetterKey(static_cast<unsigned char>(f - 'a' + 'A'))),
        false, out);
    return;
  }
  if (const auto name = LetterKey(f)) {
    // "1;5A" (xterm) or "5A" (older forms) carry modifiers in the last number.
    const int mods = p.size() >= 2 ? Param(p, 1, 1) : (Param(p, 0, 1));
    Key(Modifiers(mods, alt) + std::string(*name), false, out);
    return;
  }
  // Anything else: consumed, nothing to deliver.
}

void InputDecoder::Ss3(unsigned char f, std::vector<InputEvent>& out) {
  const std::string seq = std::move(seq_);
  const bool alt = alt_;
  Reset();
  std::vector<int>& p = params_;
  if (!Params(seq, p)) return;
  const int mods = Param(p, p.size() - 1, 1);
  if (const auto name = LetterKey(f)) {
    Key(Modifiers(mods, alt) + std::string(*name), false, out);
    return;
  }
  // The keypad in application mode.
  static constexpr std::string_view kPad = "*+,-./0123456789";
  if (f == 'M') {
    Key(Modifiers(mods, alt) + "enter", false, out);
  } else if (f >= 'j' && f <= 'y') {
    Key(Modifiers(mods, alt) + std::string(1, kPad[f - 'j']), false, out);
  } else if (f >= 'a' && f <= 'd') {  // rxvt ctrl+arrow
    Key(Modifiers(5, alt) + std::string(*LetterKey(static_cast<unsigned char>(f - 'a' + 'A'))),
        false, out);
  } else if (f == 'X') {
    Key(Modifiers(mods, alt) + "=", false, out);
  } else if (f == 'I') {
    Key(Modifiers(mods, alt) + "tab", false, out);
  } else if (f == ' ') {
    Key(Modifiers(mods, alt) + " ", false, out);
  }
}

std::vector<InputEvent> InputDecoder::Timeout() {
  std::vector<InputEvent> out;
  Timeout(out);
  return out;
}

void InputDecoder::Timeout(std::vector<InputEvent>& out) {
  switch (state_) {
    case State::kGround:
      return;
    case State::kEsc:
      if (alt_) Key("esc", false, out);
      Key("esc", false, out);
      break;
    case State::kCsi:
      if (seq_.empty()) Key("[", true, out);  // alt+[ typed on its own
      break;
    case State::kSs3:
      if (seq_.empty()) Key("O", true, out);
      break;
    case State::kPaste:
      out.emplace_back(PasteMsg{NormalisePaste(paste_)});
      paste_.clear();
      paste_.shrink_to_fit();
      break;
    case State::kLinuxF:
    case State::kX10:
    case State::kUtf8:
    case State::kSkip:
      break;
  }
  Reset();
}

std::chrono::milliseconds InputDecoder::TimeoutAfter() const {
  switch (state_) {
    case State::kGround:
      return std::chrono::milliseconds(0);
    case State::kPaste:
      return kPasteTimeout;
    default:
      return kEscapeTimeout;
  }
}

}  // namespace zelvo::tui
