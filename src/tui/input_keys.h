// The key names of the input decoder, kept as tables: which number, final
// letter or single byte names which key. Internal to the decoder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvo::tui::input_keys {

// The key of "ESC [ code ~" (with or without modifiers): 2 → "insert",
// 5 → "pgup", 11 → "f1", …; none for a number no key uses.
std::optional<std::string_view> TildeKey(int code);

// The key of a CSI or SS3 sequence ending in `final`: 'A' → "up",
// 'H' → "home", 'P' → "f1", …; none for any other letter.
std::optional<std::string_view> LetterKey(unsigned char final);

// The key of a single byte typed on its own: control bytes by their ctrl
// names ("ctrl+a", "tab", "enter", "esc", "backspace", "ctrl+\\"), any other
// byte as itself.
std::string ByteKey(unsigned char b);

}  // namespace zelvo::tui::input_keys
