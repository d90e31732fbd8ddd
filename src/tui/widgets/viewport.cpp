/*
 * Shows a window onto a longer text by keeping one line offset and drawing the rows that start
 * there. SetContent copies the text and indexes its lines, Update turns keys and wheel steps into
 * moves of the offset, and View slices the visible lines out of the copy. The offset must stay
 * between 0 and MaxYOffset, which depends on the line count, the height and the frame, so whatever
 * changes one of these checks the offset again.
 */
#include "tui/widgets/viewport.h"

#include <algorithm>

#include "tui/width.h"

namespace zelvo::tui {

Viewport::Viewport(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  SetContent("");
}

// Needs no new clamp: lines are cut rather than wrapped, so the width never changes how many there
// are.
void Viewport::SetWidth(int width) { width_ = std::max(width, 0); }

void Viewport::SetHeight(int height) {
  height_ = std::max(height, 0);
  SetYOffset(y_offset_);
}

void Viewport::SetStyle(Style s) {
  style_ = std::move(s);
  styled_ = true;
  // The frame takes rows from the content and so moves the last valid offset: 30 lines at height
  // 10 end at 20 without a frame, at 22 with a two-row one.
  SetYOffset(y_offset_);
}

int Viewport::ContentWidth() const {
  return std::max(width_ - (styled_ ? style_.GetHorizontalFrameSize() : 0), 0);
}

int Viewport::ContentHeight() const {
  return std::max(height_ - (styled_ ? style_.GetVerticalFrameSize() : 0), 0);
}

int Viewport::MaxYOffset() const { return std::max(TotalLineCount() - ContentHeight(), 0); }

void Viewport::SetContent(std::string_view content) {
  content_.assign(content);
  lines_.clear();
  size_t start = 0;
  while (true) {
    const size_t nl = content_.find('\n', start);
    if (nl == std::string::npos) {
      // The last piece is stored even when empty: "a\nb\n" gives (0,1), (2,1), (4,0), three lines.
      // Offsets, unlike views, still hold when the viewport is copied and content_ has another
      // buffer.
      lines_.emplace_back(start, content_.size() - start);
      break;
    }
    lines_.emplace_back(start, nl - start);
    start = nl + 1;
  }
  // New content keeps the reader's place unless it is now too short for it.
  if (y_offset_ > MaxYOffset()) GotoBottom();
}

int Viewport::VisibleLineCount() const {
  return std::clamp(TotalLineCount() - y_offset_, 0, ContentHeight());
}

void Viewport::SetYOffset(int offset) { y_offset_ = std::clamp(offset, 0, MaxYOffset()); }

double Viewport::ScrollPercent() const {
  const int max = MaxYOffset();
  if (max <= 0) return 1.0;
  return std::clamp(static_cast<double>(y_offset_) / max, 0.0, 1.0);
}

void Viewport::LineDown(int n) { SetYOffset(y_offset_ + std::max(n, 0)); }
void Viewport::LineUp(int n) { SetYOffset(y_offset_ - std::max(n, 0)); }
void Viewport::HalfPageDown() { LineDown(ContentHeight() / 2); }
void Viewport::HalfPageUp() { LineUp(ContentHeight() / 2); }
void Viewport::PageDown() { LineDown(ContentHeight()); }
void Viewport::PageUp() { LineUp(ContentHeight()); }
void Viewport::GotoTop() { y_offset_ = 0; }
void Viewport::GotoBottom() { y_offset_ = MaxYOffset(); }

Cmd Viewport::Update(const Msg& msg) {
  if (const auto* key = std::any_cast<KeyMsg>(&msg)) {
    // The first match wins, so a key bound to two actions takes the one tested earlier.
    if (keys_.page_down.Matches(*key)) {
      PageDown();
    } else if (keys_.page_up.Matches(*key)) {
      PageUp();
    } else if (keys_.half_page_down.Matches(*key)) {
      HalfPageDown();
    } else if (keys_.half_page_up.Matches(*key)) {
      HalfPageUp();
    } else if (keys_.down.Matches(*key)) {
      LineDown(1);
    } else if (keys_.up.Matches(*key)) {
      LineUp(1);
    }
  } else if (const auto* mouse = std::any_cast<MouseMsg>(&msg)) {
    if (wheel_enabled_ && mouse->IsWheel()) {
      if (mouse->button == MouseButton::WheelDown) {
        LineDown(wheel_delta_);
      } else {
        LineUp(wheel_delta_);
      }
    }
  }
  return {};
}

std::string Viewport::View() const {
  const int w = ContentWidth();
  const int h = ContentHeight();
  std::string out;
  for (int i = 0; i < h; ++i) {
    if (i > 0) out += '\n';
    const auto idx = static_cast<size_t>(y_offset_) + static_cast<size_t>(i);
    int used = 0;
    if (idx < lines_.size()) {
      const std::string_view line =
          std::string_view(content_).substr(lines_[idx].first, lines_[idx].second);
      used = tui::Width(line);
      if (used > w) {
        const std::string cut = Truncate(line, w);
        // Measured again because a wide character may not fit: three two-column characters in 5
        // columns are cut to 4, and one space fills the row.
        used = tui::Width(cut);
        out += cut;
      } else {
        out += line;
      }
    }
    // Rows past the last line get here with used at 0 and become blank, which keeps the box at
    // full height.
    if (used < w) out.append(static_cast<size_t>(w - used), ' ');
  }
  return styled_ ? style_.Render(out) : out;
}

}  // namespace zelvo::tui
