// Editing helpers shared by the text input and the text area: grapheme
// cluster steps, word steps, code point counts, and cleaning typed or pasted
// text. Text handled here is valid UTF-8 without control characters and, for
// cluster steps, without line feeds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::tui::textedit {

// Byte length of the grapheme cluster at s[i] (i < s.size()) and its display width.
size_t ClusterAt(std::string_view s, size_t i, int* width);
// End of the cluster starting at s[i].
size_t NextCluster(std::string_view s, size_t i);
// Start of the cluster that ends at s[i] (i > 0).
size_t PrevCluster(std::string_view s, size_t i);

// Start of the word before i (spaces before it skipped), end of the word after i.
size_t WordLeft(std::string_view s, size_t i);
size_t WordRight(std::string_view s, size_t i);

// Number of code points of s.
size_t RuneCount(std::string_view s);
// Byte length of the first `n` code points of s (all of s when it has fewer).
size_t RunePrefix(std::string_view s, size_t n);

// Whether a key name stands for text to insert ("a", " ", "é", "👍🏽") rather than
// a named key ("up", "ctrl+a", "alt+x", "f1").
bool IsTextKey(std::string_view key);

// Text ready to insert: invalid UTF-8 replaced, control characters removed,
// CR LF and lone CR read as line feeds, tabs as `tab_width` spaces. With
// `single_line`, line breaks at the ends are dropped and inner ones become
// spaces.
std::string Clean(std::string_view s, bool single_line, int tab_width);

}  // namespace zelvo::tui::textedit
