#include "tui/renderer.h"

#include <algorithm>

#include "tui/ansi.h"

namespace zelvo::tui {
namespace {

// Terminals that know synchronized output show the frame at once instead of
// drawing it as it arrives; the others ignore the mode.
constexpr std::string_view kBeginSync = "\x1b[?2026h";
constexpr std::string_view kEndSync = "\x1b[?2026l";

void MoveTo(std::string& out, int row) {
  out += "\x1b[";
  out += std::to_string(row + 1);
  out += ";1H";
}

std::string Fit(std::string_view line, int width, int* drawn);

// Whether `seq` only sets colours and attributes ("ESC [ 1 ; 38 ; 2 ; … m"):
// the one kind of sequence a view may carry to the terminal. Anything else
// (a title or clipboard write, a cursor move, a mode switch, a private form
// such as "ESC [ > 4 m") could change more than the cells of its line.
bool IsStyle(std::string_view seq) {
  if (seq.size() < 3 || seq[0] != ansi::kEsc || seq[1] != '[' || seq.back() != 'm') return false;
  for (char c : seq.substr(2, seq.size() - 3)) {
    if ((c < '0' || c > '9') && c != ';' && c != ':') return false;
  }
  return true;
}

}  // namespace

std::string FitLine(std::string_view line, int width) {
  int drawn;
  return Fit(line, width, &drawn);
}

namespace {

std::string Fit(std::string_view line, int width, int* drawn) {
  std::string out;
  out.reserve(line.size() + 4);
  int used = 0;
  bool styled = false;
  bool cut = false;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b == static_cast<unsigned char>(ansi::kEsc)) {
      const size_t len = ansi::EscapeLength(line, i);
      if (!cut && IsStyle(line.substr(i, len))) {
        out.append(line.substr(i, len));
        styled = true;
      }
      i += len;
      continue;
    }
    if (b >= 0x20 && b < 0x7f && (i + 1 >= n || static_cast<unsigned char>(line[i + 1]) < 0x80)) {
      if (used < width) {
        out += static_cast<char>(b);
        ++used;
      } else {
        cut = true;
        // The rest of a plain line is dropped; only escapes would still matter,
        // and they are dropped after a cut anyway.
        if (line.find(ansi::kEsc, i) == std::string_view::npos) break;
      }
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7f) {
      ++i;  // tabs, carriage returns, bells: they would move or beep, not draw
      continue;
    }
    int w;
    const size_t len = ansi::ClusterLength(line, i, &w);
    if (!cut && used + w <= width) {
      out.append(line.substr(i, len));
      used += w;
    } else if (w > 0) {
      cut = true;
    }
    i += len;
  }
  if (cut && styled) out += ansi::kReset;
  *drawn = used;
  return out;
}

}  // namespace

Renderer::Renderer(int width, int height) : width_(width), height_(height) {}

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  full_ = true;
}

void Renderer::Invalidate() { full_ = true; }

std::string Renderer::Frame(std::string_view view) {
  std::vector<std::string> next;
  std::vector<int> widths;
  std::vector<std::string> raw;
  if (width_ > 0 && height_ > 0) {
    size_t start = 0;
    while (static_cast<int>(next.size()) < height_) {
      const size_t nl = view.find('\n', start);
      const std::string_view line =
          view.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
      const size_t row = next.size();
      if (!full_ && row < raw_.size() && raw_[row] == line) {
        // Most rows of a frame are as before: no need to cut them again.
        next.push_back(lines_[row]);
        widths.push_back(widths_[row]);
      } else {
        int drawn;
        next.push_back(Fit(line, width_, &drawn));
        widths.push_back(drawn);
      }
      raw.emplace_back(line);
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }

  std::string out;
  const bool full = full_;
  if (full) {
    out += kBeginSync;
    out += "\x1b[0m\x1b[H\x1b[2J";
  }
  const size_t rows = std::max(next.size(), full ? 0 : lines_.size());
  for (size_t row = 0; row < rows; ++row) {
    const bool have_new = row < next.size();
    const bool have_old = !full && row < lines_.size();
    if (have_new && have_old && next[row] == lines_[row]) continue;
    if (!have_new && !have_old) continue;
    if (out.empty()) out += kBeginSync;
    MoveTo(out, static_cast<int>(row));
    if (have_new) {
      out += next[row];
      // Clear what the old line left to the right. A line that ends in an
      // open style would colour the cleared cells, so styles are reset first.
      if (next[row].find(ansi::kEsc) != std::string::npos) out += ansi::kReset;
      if (!full && widths[row] < width_) out += "\x1b[K";
    } else {
      out += "\x1b[0m\x1b[2K";
    }
  }
  full_ = false;
  lines_ = std::move(next);
  widths_ = std::move(widths);
  raw_ = std::move(raw);
  if (out.empty()) return out;
  out += "\x1b[0m";
  out += kEndSync;
  return out;
}

}  // namespace zelvo::tui
