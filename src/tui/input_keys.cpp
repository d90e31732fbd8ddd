#include "tui/input_keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zelvo::tui::input_keys {
namespace {

// "ESC [ n ~": the numbers of the VT220 and xterm editing and function keys
// (1 and 7, 4 and 8 are the two forms of home and end).
constexpr std::array<std::pair<int, std::string_view>, 28> kTildeKeys = {{
    {1, "home"},   {7, "home"}, {2, "insert"}, {3, "delete"}, {4, "end"},  {8, "end"},  {5, "pgup"},
    {6, "pgdown"}, {11, "f1"},  {12, "f2"},    {13, "f3"},    {14, "f4"},  {15, "f5"},  {17, "f6"},
    {18, "f7"},    {19, "f8"},  {20, "f9"},    {21, "f10"},   {23, "f11"}, {24, "f12"}, {25, "f13"},
    {26, "f14"},   {28, "f15"}, {29, "f16"},   {31, "f17"},   {32, "f18"}, {33, "f19"}, {34, "f20"},
}};

// Keys whose CSI and SS3 forms end in a letter.
constexpr std::array<std::pair<unsigned char, std::string_view>, 11> kLetterKeys = {{
    {'A', "up"},
    {'B', "down"},
    {'C', "right"},
    {'D', "left"},
    {'H', "home"},
    {'F', "end"},
    {'E', "begin"},
    {'P', "f1"},
    {'Q', "f2"},
    {'R', "f3"},
    {'S', "f4"},
}};

// Single bytes with a name of their own; the other control bytes are
// "ctrl+" and their letter.
constexpr std::array<std::pair<unsigned char, std::string_view>, 11> kByteKeys = {{
    {0x00, "ctrl+@"},
    {0x08, "backspace"},
    {0x7f, "backspace"},
    {'\t', "tab"},
    {'\r', "enter"},
    {'\n', "enter"},
    {0x1b, "esc"},
    {0x1c, "ctrl+\\"},
    {0x1d, "ctrl+]"},
    {0x1e, "ctrl+^"},
    {0x1f, "ctrl+_"},
}};

// Every key press goes through these tables, so each is turned at compile
// time into an array indexed by its key, where an empty name means no key.
template <typename K, size_t N>
constexpr size_t IndexSize(const std::array<std::pair<K, std::string_view>, N>& table) {
  size_t size = 0;
  for (const auto& entry : table) size = std::max(size, static_cast<size_t>(entry.first) + 1);
  return size;
}

template <size_t Size, typename K, size_t N>
constexpr std::array<std::string_view, Size> Index(
    const std::array<std::pair<K, std::string_view>, N>& table) {
  std::array<std::string_view, Size> index{};
  for (const auto& [key, name] : table) index[static_cast<size_t>(key)] = name;
  return index;
}

constexpr auto kTildeIndex = Index<IndexSize(kTildeKeys)>(kTildeKeys);
constexpr auto kLetterIndex = Index<IndexSize(kLetterKeys)>(kLetterKeys);
constexpr auto kByteIndex = Index<IndexSize(kByteKeys)>(kByteKeys);

template <size_t Size>
std::optional<std::string_view> Lookup(const std::array<std::string_view, Size>& index,
                                       size_t key) {
  if (key >= Size || index[key].empty()) return std::nullopt;
  return index[key];
}

}  // namespace

std::optional<std::string_view> TildeKey(int code) {
  if (code < 0) return std::nullopt;
  return Lookup(kTildeIndex, static_cast<size_t>(code));
}

std::optional<std::string_view> LetterKey(unsigned char final) {
  return Lookup(kLetterIndex, final);
}

std::string ByteKey(unsigned char b) {
  if (auto name = Lookup(kByteIndex, b)) return std::string(*name);
  if (b < 0x20) return std::string("ctrl+") + static_cast<char>('a' + b - 1);
  return std::string(1, static_cast<char>(b));
}

}  // namespace zelvo::tui::input_keys
