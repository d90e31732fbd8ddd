// A single-line text input.
//
//   tui::TextInput in;
//   in.SetPlaceholder("passphrase");
//   in.SetEchoMode(tui::EchoMode::kPassword);
//   in.SetEchoCharacter("•");
//   in.SetCharLimit(512);
//   in.SetWidth(48);
//   tui::Cmd blink = in.Focus();
//   ...  tui::Cmd c = in.Update(msg);  ...  in.View()  ...  in.Value()
//
// Defaults: prompt "> ", placeholder in colour 240 of the 256-colour palette,
// no character limit, no width limit, cursor blinking every 530 ms, blurred.
// A blurred input ignores every message. The value never holds control
// characters or line breaks: typed and pasted text is cleaned (pasted line
// breaks at the ends are dropped, inner ones become spaces).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tui/msg.h"
#include "tui/style.h"
#include "tui/widgets/cursor.h"
#include "tui/widgets/key_binding.h"

namespace zelvo::tui {

// How the value is shown: as typed, one echo character per character, or not at all.
enum class EchoMode { kNormal, kPassword, kNone };

struct TextInputKeyMap {
  KeyBinding char_forward{{"right", "ctrl+f"}, "→", "right"};
  KeyBinding char_backward{{"left", "ctrl+b"}, "←", "left"};
  KeyBinding word_forward{{"alt+right", "ctrl+right", "alt+f"}, "alt+→", "word right"};
  KeyBinding word_backward{{"alt+left", "ctrl+left", "alt+b"}, "alt+←", "word left"};
  KeyBinding delete_word_backward{{"alt+backspace", "ctrl+w"}, "^w", "delete word"};
  KeyBinding delete_word_forward{{"alt+delete", "alt+d"}, "alt+d", "delete word forward"};
  KeyBinding delete_after_cursor{{"ctrl+k"}, "^k", "delete to end"};
  KeyBinding delete_before_cursor{{"ctrl+u"}, "^u", "delete to start"};
  KeyBinding delete_char_backward{{"backspace", "ctrl+h"}, "⌫", "delete"};
  KeyBinding delete_char_forward{{"delete", "ctrl+d"}, "del", "delete forward"};
  KeyBinding line_start{{"home", "ctrl+a"}, "home", "start"};
  KeyBinding line_end{{"end", "ctrl+e"}, "end", "end"};
};

class TextInput {
 public:
  TextInput();
  // In password mode the text is wiped from memory when it is replaced,
  // erased, outgrows its buffer or the input is destroyed.
  ~TextInput();
  TextInput(const TextInput&) = default;
  TextInput(TextInput&&) noexcept = default;
  TextInput& operator=(const TextInput&) = default;
  TextInput& operator=(TextInput&&) noexcept = default;

  // ---- Options ----
  void SetPrompt(std::string prompt) { prompt_ = std::move(prompt); }
  const std::string& Prompt() const { return prompt_; }
  void SetPlaceholder(std::string_view text);
  const std::string& Placeholder() const { return placeholder_; }
  void SetEchoMode(EchoMode mode);
  EchoMode GetEchoMode() const { return echo_mode_; }
  // One character drawn for every character of the value in password mode ("*" by default).
  void SetEchoCharacter(std::string_view ch);
  // The most code points the value may hold; 0 for no limit. Longer values are cut.
  void SetCharLimit(int limit);
  int CharLimit() const { return char_limit_; }
  // Columns for the text, the cursor included (0: as wide as the text). Longer
  // text scrolls horizontally to keep the cursor in view.
  void SetWidth(int width);
  int Width() const { return width_; }
  void SetPromptStyle(Style s) { prompt_style_ = std::move(s); }
  void SetTextStyle(Style s) { text_style_ = std::move(s); }
  void SetPlaceholderStyle(Style s) { placeholder_style_ = std::move(s); }
  void SetCursorStyle(Style s) { cursor_.SetStyle(std::move(s)); }
  Cmd SetCursorMode(CursorMode mode) { return cursor_.SetMode(mode); }
  void SetKeyMap(TextInputKeyMap keys) { keys_ = std::move(keys); }
  const TextInputKeyMap& KeyMap() const { return keys_; }

  // ---- Focus ----
  // Focuses the input and returns the command that starts the cursor blinking.
  Cmd Focus();
  void Blur();
  bool Focused() const { return cursor_.Focused(); }
  // The id carried by this input's blink ticks.
  int id() const { return cursor_.id(); }

  // ---- Value and cursor ----
  const std::string& Value() const { return value_; }
  // Replaces the value (cleaned and cut to the limit); the cursor goes to its end.
  void SetValue(std::string_view value);
  // Empties the value (wiping it, in password mode).
  void Reset();
  // Cursor position in grapheme clusters from the start.
  int Position() const;
  void SetCursor(int position);
  void CursorStart();
  void CursorEnd();

  // ---- Model ----
  // Keys and pastes edit a focused input; blink ticks make the cursor blink.
  Cmd Update(const Msg& msg);
  // The prompt followed by the visible part of the text (or the placeholder),
  // padded to the width when one is set.
  std::string View() const;

 private:
  // Byte length of the cluster at value_[i] and the columns it is shown in.
  size_t CellAt(size_t i, int* width) const;
  // How the cluster value_[begin, begin + len) is shown.
  std::string CellText(size_t begin, size_t len) const;
  bool HandleKey(const KeyMsg& key);
  void Insert(std::string_view text);
  void Erase(size_t from, size_t to);
  // Password mode: makes room for `size` bytes in a buffer of its own,
  // wiping the one it leaves; zeroes what lies past the value.
  void KeepSecret(size_t size);
  void WipeTail(size_t old_size);
  bool Secret() const { return echo_mode_ == EchoMode::kPassword; }
  void FitOffset();
  std::string PlaceholderView() const;

  std::string prompt_ = "> ";
  std::string placeholder_;
  EchoMode echo_mode_ = EchoMode::kNormal;
  std::string echo_char_ = "*";
  int echo_width_ = 1;
  int char_limit_ = 0;
  int width_ = 0;
  Style prompt_style_;
  Style text_style_;
  Style placeholder_style_ = Style().Foreground(Color::Indexed(240));
  Cursor cursor_;
  TextInputKeyMap keys_;

  std::string value_;
  size_t pos_ = 0;     // cursor, a byte offset at a cluster boundary
  size_t offset_ = 0;  // first shown byte, at a cluster boundary
};

}  // namespace zelvo::tui
