/*
 * Edits one line of text held as bytes and draws the part of it that fits the width. Update hands
 * keys to HandleKey and pastes to Insert, which change value_ and the byte offset pos_ in grapheme
 * cluster steps, and passes other messages to the cursor. FitOffset then picks offset_, the first
 * cluster shown, and View draws from there, so a change to the value, cursor or width has to be
 * followed by FitOffset before the next View. In password mode KeepSecret runs before the value
 * grows and WipeTail after it shrinks.
 */
#include "tui/widgets/text_input.h"

#include <string.h>  // explicit_bzero

#include <algorithm>

#include "tui/widgets/text_edit.h"
#include "tui/width.h"

namespace zelvo::tui {

namespace te = textedit;

namespace {

// A secret's buffer is at least this large, so that it never lives inside
// the string object (where a move would copy it and leave it behind).
constexpr size_t kSecretCapacity = 64;

// Zeroes the whole capacity, not just the length, because bytes of an earlier, longer value can
// lie past the end. explicit_bzero is not optimised away even when the string is about to be
// freed.
void WipeBuffer(std::string& s) { ::explicit_bzero(s.data(), s.capacity()); }

}  // namespace

TextInput::TextInput() = default;

TextInput::~TextInput() {
  if (Secret()) WipeBuffer(value_);
}

// Switching to password mode moves a value already present into a large enough buffer at once and
// zeroes the place it came from.
void TextInput::SetEchoMode(EchoMode mode) {
  echo_mode_ = mode;
  if (Secret()) KeepSecret(value_.size());
}

// Must run before value_ grows: with the room reserved here, the string does not reallocate by
// itself and free a buffer still holding the text. Capacity at least doubles, so needing 65 bytes
// with a capacity of 64 gives 128.
void TextInput::KeepSecret(size_t size) {
  if (size <= value_.capacity() && value_.capacity() >= kSecretCapacity) return;
  std::string bigger;
  bigger.reserve(std::max({size, 2 * value_.capacity(), kSecretCapacity}));
  bigger.assign(value_);
  WipeBuffer(value_);
  value_.swap(bigger);  // the old buffer, zeroed, goes with `bigger`
}

// Call after shrinking, with the size from before. Removing 2 of 6 bytes shifts the rest down and
// leaves stale bytes at offsets 4 and 5, which are zeroed here.
void TextInput::WipeTail(size_t old_size) {
  if (Secret() && old_size > value_.size()) {
    ::explicit_bzero(value_.data() + value_.size(), old_size - value_.size());
  }
}

void TextInput::SetPlaceholder(std::string_view text) {
  placeholder_ = te::Clean(text, /*single_line=*/true, 1);
}

void TextInput::SetEchoCharacter(std::string_view ch) {
  std::string clean = te::Clean(ch, true, 1);
  if (clean.empty()) return;
  echo_char_ = clean.substr(0, te::NextCluster(clean, 0));
  te::ClusterAt(echo_char_, 0, &echo_width_);
}

void TextInput::SetCharLimit(int limit) {
  char_limit_ = std::max(limit, 0);
  if (char_limit_ > 0) {
    const size_t keep = te::RunePrefix(value_, static_cast<size_t>(char_limit_));
    if (keep < value_.size()) {
      // Cut at a cluster boundary at or before the limit.
      size_t end = 0;
      // With a limit of 3, "ab" followed by an e and a combining accent gives keep = 3, inside a
      // cluster that ends at byte 5, so end stays at 2 and the whole accented letter goes.
      while (end < value_.size()) {
        const size_t next = te::NextCluster(value_, end);
        if (next > keep) break;
        end = next;
      }
      const size_t old_size = value_.size();
      value_.resize(end);
      WipeTail(old_size);
      pos_ = std::min(pos_, value_.size());
    }
  }
  FitOffset();
}

void TextInput::SetWidth(int width) {
  width_ = std::max(width, 0);
  FitOffset();
}

Cmd TextInput::Focus() { return cursor_.Focus(); }

void TextInput::Blur() { cursor_.Blur(); }

void TextInput::SetValue(std::string_view value) {
  if (Secret()) WipeBuffer(value_);
  value_.clear();
  // Insert returns early on empty text without touching the cursor or offset, so both are zeroed
  // first; Reset depends on this.
  pos_ = 0;
  offset_ = 0;
  Insert(value);
}

void TextInput::Reset() { SetValue(""); }

int TextInput::Position() const {
  int n = 0;
  for (size_t i = 0; i < pos_; i = te::NextCluster(value_, i)) ++n;
  return n;
}

// A negative position gives the start, and one beyond the last cluster stops at the end.
void TextInput::SetCursor(int position) {
  pos_ = 0;
  for (int n = 0; n < position && pos_ < value_.size(); ++n) pos_ = te::NextCluster(value_, pos_);
  FitOffset();
}

void TextInput::CursorStart() {
  pos_ = 0;
  FitOffset();
}

void TextInput::CursorEnd() {
  pos_ = value_.size();
  FitOffset();
}

void TextInput::Insert(std::string_view raw) {
  std::string text = te::Clean(raw, /*single_line=*/true, 1);
  if (char_limit_ > 0) {
    const size_t have = te::RuneCount(value_);
    // Room is counted in code points: with a limit of 5 and 3 held, a paste of 4 keeps its first
    // 2.
    const size_t room =
        have >= static_cast<size_t>(char_limit_) ? 0 : static_cast<size_t>(char_limit_) - have;
    text.resize(te::RunePrefix(text, room));
  }
  if (text.empty()) return;
  if (Secret()) KeepSecret(value_.size() + text.size());
  value_.insert(pos_, text);
  if (Secret()) ::explicit_bzero(text.data(), text.size());
  pos_ += text.size();
  // Inserted text may join the cluster before it (a combining mark): keep the
  // cursor on a boundary.
  if (pos_ < value_.size()) pos_ = te::PrevCluster(value_, te::NextCluster(value_, pos_));
  FitOffset();
}

void TextInput::Erase(size_t from, size_t to) {
  // Deleting backwards at the start or forwards at the end arrives here as an empty range and
  // changes nothing.
  if (from >= to) return;
  const size_t old_size = value_.size();
  value_.erase(from, to - from);
  WipeTail(old_size);
  pos_ = from;
  FitOffset();
}

// Bindings are tried before text, so a character bound to an action is not typed. A matched key
// returns true even if nothing moved, and Update resets the cursor only on true.
bool TextInput::HandleKey(const KeyMsg& key) {
  const auto& k = keys_;
  if (k.char_forward.Matches(key)) {
    pos_ = te::NextCluster(value_, pos_);
  } else if (k.char_backward.Matches(key)) {
    pos_ = te::PrevCluster(value_, pos_);
  } else if (k.word_forward.Matches(key)) {
    // Outside normal mode a word step goes straight to the end, so the cursor does not reveal
    // where the spaces are.
    pos_ = echo_mode_ == EchoMode::kNormal ? te::WordRight(value_, pos_) : value_.size();
  } else if (k.word_backward.Matches(key)) {
    pos_ = echo_mode_ == EchoMode::kNormal ? te::WordLeft(value_, pos_) : 0;
  } else if (k.delete_word_backward.Matches(key)) {
    // A hidden value has no visible words: delete everything before the cursor.
    Erase(echo_mode_ == EchoMode::kNormal ? te::WordLeft(value_, pos_) : 0, pos_);
  } else if (k.delete_word_forward.Matches(key)) {
    const size_t end =
        echo_mode_ == EchoMode::kNormal ? te::WordRight(value_, pos_) : value_.size();
    Erase(pos_, end);
  } else if (k.delete_after_cursor.Matches(key)) {
    Erase(pos_, value_.size());
  } else if (k.delete_before_cursor.Matches(key)) {
    Erase(0, pos_);
  } else if (k.delete_char_backward.Matches(key)) {
    Erase(te::PrevCluster(value_, pos_), pos_);
  } else if (k.delete_char_forward.Matches(key)) {
    const size_t at = pos_;
    Erase(at, te::NextCluster(value_, at));
  } else if (k.line_start.Matches(key)) {
    pos_ = 0;
  } else if (k.line_end.Matches(key)) {
    pos_ = value_.size();
  } else if (te::IsTextKey(key.key)) {
    Insert(key.key);
  } else {
    return false;
  }
  FitOffset();
  return true;
}

Cmd TextInput::Update(const Msg& msg) {
  if (!Focused()) return {};
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
    return HandleKey(*key) ? cursor_.Reset() : Cmd();
  }
  if (const auto* paste = std::any_cast<PasteMsg>(&msg)) {
    Insert(paste->text);
    return cursor_.Reset();
  }
  return cursor_.Update(msg);
}

// Returns the byte length in value_ but the width on screen, so callers step through the real text
// while adding up echo columns.
size_t TextInput::CellAt(size_t i, int* width) const {
  int w = 0;
  const size_t len = te::ClusterAt(value_, i, &w);
  *width = echo_mode_ == EchoMode::kPassword ? echo_width_ : w;
  return len;
}

std::string TextInput::CellText(size_t begin, size_t len) const {
  return echo_mode_ == EchoMode::kPassword ? echo_char_ : value_.substr(begin, len);
}

// Only the cells within a width of the cursor are measured, so a long value
// (a large paste) costs the visible part, not the whole text, per edit.
void TextInput::FitOffset() {
  if (width_ <= 0 || echo_mode_ == EchoMode::kNone) {
    offset_ = 0;
    return;
  }
  // A cursor left of the old offset becomes the new starting point, which scrolls the text back to
  // it.
  const size_t o = std::min(offset_, pos_);
  int cursor_w = 1;
  if (pos_ < value_.size()) CellAt(pos_, &cursor_w);
  // The first shown cell moves right until the cursor fits.
  int before = 0;  // width of the cells from `start` to the cursor
  size_t start = pos_;
  // With width 5, eight one-column letters and the cursor at the end, the cursor takes one column
  // and four letters fit, so start becomes 4.
  while (start > o) {
    const size_t prev = te::PrevCluster(value_, start);
    int w = 0;
    CellAt(prev, &w);
    if (before + w + cursor_w > width_) break;
    before += w;
    start = prev;
  }
  // Room left on the right shows more of the start.
  int shown = before + (pos_ < value_.size() ? 0 : 1);
  for (size_t i = pos_; i < value_.size() && shown <= width_;) {
    int w = 0;
    i += CellAt(i, &w);
    shown += w;
  }
  // If the cursor then steps back to 7, letters 4 to 7 fill four columns, one more fits and start
  // drops to 3. Nothing is added when the text on the right already overruns the width.
  while (start > 0 && shown <= width_) {
    const size_t prev = te::PrevCluster(value_, start);
    int w = 0;
    CellAt(prev, &w);
    if (shown + w > width_) break;
    shown += w;
    start = prev;
  }
  offset_ = start;
}

std::string TextInput::PlaceholderView() const {
  std::string shown = placeholder_;
  if (width_ > 0) shown = Truncate(shown, width_);
  std::string out;
  size_t rest = 0;
  if (Focused() && !shown.empty()) {
    rest = te::NextCluster(shown, 0);
    out += cursor_.View(shown.substr(0, rest), placeholder_style_);
  }
  if (rest < shown.size()) out += placeholder_style_.Render(shown.substr(rest));
  if (width_ > 0) {
    const int used = tui::Width(shown);
    if (used < width_) out.append(static_cast<size_t>(width_ - used), ' ');
  }
  return out;
}

std::string TextInput::View() const {
  std::string out = prompt_style_.Render(prompt_);
  if (value_.empty() && !placeholder_.empty()) return out + PlaceholderView();

  const bool hidden = echo_mode_ == EchoMode::kNone;
  // With echo off, drawing starts at the cursor and next stays at the end, so neither loop adds
  // text and only the cursor appears.
  const size_t o = hidden ? pos_ : width_ > 0 ? std::min(offset_, pos_) : 0;
  const int limit = width_ > 0 ? width_ : 1 << 30;
  int used = 0;

  std::string before;
  for (size_t i = o; i < pos_;) {
    int w = 0;
    const size_t len = CellAt(i, &w);
    before += CellText(i, len);
    used += w;
    i += len;
  }
  if (!before.empty()) out += text_style_.Render(before);
  size_t next = value_.size();
  if (!hidden && pos_ < value_.size()) {
    int w = 0;
    const size_t len = CellAt(pos_, &w);
    out += cursor_.View(CellText(pos_, len), text_style_);
    used += w;
    next = pos_ + len;
  } else {
    out += cursor_.View(" ", text_style_);
    used += 1;
  }
  std::string after;
  for (size_t i = next; i < value_.size();) {
    int w = 0;
    const size_t len = CellAt(i, &w);
    // A two-column cluster that meets a single free column is left out whole, and the padding
    // below fills that column.
    if (used + w > limit) break;
    after += CellText(i, len);
    used += w;
    i += len;
  }
  if (!after.empty()) out += text_style_.Render(after);
  if (width_ > 0 && used < width_) out.append(static_cast<size_t>(width_ - used), ' ');
  return out;
}

}  // namespace zelvo::tui
