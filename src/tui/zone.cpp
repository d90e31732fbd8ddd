#include "tui/zone.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "tui/ansi.h"

namespace zelvo::tui::zone {
namespace {

// Zone markers (ansi::ZoneStart/ZoneEnd) carry the zone's number in this
// process. Terminals ignore them, measuring counts them as zero width, and
// Scan removes them before anything is drawn.
struct Tracker {
  std::mutex mu;
  std::unordered_map<std::string, int> numbers;  // id → n
  std::vector<std::string> ids;                  // n → id
  std::unordered_map<std::string, Bounds> bounds;

  int Number(std::string_view id) {
    std::lock_guard lock(mu);
    auto it = numbers.find(std::string(id));
    if (it != numbers.end()) return it->second;
    const int n = static_cast<int>(ids.size());
    ids.emplace_back(id);
    numbers.emplace(std::string(id), n);
    return n;
  }
};

Tracker& Global() {
  static Tracker* tracker = new Tracker();  // never destroyed: used until exit
  return *tracker;
}

std::atomic<int> g_prefix{0};

struct Open {
  int x, y;
};

void Extend(std::unordered_map<int, Bounds>& found, int n, int x0, int y0, int x1, int y1) {
  auto [it, inserted] = found.try_emplace(
      n, Bounds{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
  if (inserted) return;
  Bounds& b = it->second;
  b.x0 = std::min({b.x0, x0, x1});
  b.y0 = std::min({b.y0, y0, y1});
  b.x1 = std::max({b.x1, x0, x1});
  b.y1 = std::max({b.y1, y0, y1});
}

}  // namespace

std::string Mark(std::string_view id, std::string_view text) {
  const int n = Global().Number(id);
  const std::string start = ansi::ZoneStart(n);
  const std::string end = ansi::ZoneEnd(n);
  std::string out;
  out.reserve(text.size() + 4 * (start.size() + end.size()));
  size_t pos = 0;
  while (true) {
    const size_t nl = text.find('\n', pos);
    out += start;
    out.append(text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    out += end;
    if (nl == std::string_view::npos) break;
    out += '\n';
    pos = nl + 1;
  }
  return out;
}

std::string Scan(std::string_view view) {
  std::string out;
  out.reserve(view.size());
  std::unordered_map<int, Open> open;
  std::unordered_map<int, Bounds> found;
  int x = 0, y = 0;
  // Text is copied in runs and measured only when a marker needs its column.
  size_t run = 0;  // start of the text not yet measured
  auto measure = [&](size_t upto) {
    if (upto > run) x += ansi::LineWidth(view.substr(run, upto - run));
    run = upto;
  };
  size_t i = 0;
  while (i < view.size()) {
    const size_t next = view.find_first_of("\n\x1b", i);
    if (next == std::string_view::npos) {
      out.append(view.substr(i));
      measure(view.size());
      break;
    }
    out.append(view.substr(i, next - i));
    if (view[next] == '\n') {
      measure(next);
      // A zone still open at the end of a line covers the rest of it and goes
      // on from the left of the next.
      for (auto& [n, o] : open) {
        if (x > o.x) Extend(found, n, o.x, o.y, x - 1, y);
        o = Open{0, y + 1};
      }
      out += '\n';
      ++y;
      x = 0;
      i = run = next + 1;
      continue;
    }
    const size_t len = ansi::EscapeLength(view, next);
    const std::string_view seq = view.substr(next, len);
    int n;
    bool end;
    if (ansi::ParseZoneMarker(seq, &n, &end)) {
      measure(next);
      run = next + len;
      if (!end) {
        open[n] = Open{x, y};
      } else if (auto it = open.find(n); it != open.end()) {
        // An empty zone (nothing between its markers) covers no cell.
        if (x > it->second.x || y > it->second.y) {
          Extend(found, n, it->second.x, it->second.y, std::max(0, x - 1), y);
        }
        open.erase(it);
      }
    } else {
      out.append(seq);
    }
    i = next + len;
  }
  // A zone whose end marker was cut off ends where the view ends.
  for (const auto& [n, o] : open) {
    if (x > o.x || y > o.y) Extend(found, n, o.x, o.y, std::max(0, x - 1), y);
  }

  Tracker& t = Global();
  std::lock_guard lock(t.mu);
  t.bounds.clear();
  for (const auto& [n, b] : found) {
    if (n >= 0 && n < static_cast<int>(t.ids.size())) t.bounds[t.ids[n]] = b;
  }
  return out;
}

std::optional<Bounds> Get(std::string_view id) {
  Tracker& t = Global();
  std::lock_guard lock(t.mu);
  auto it = t.bounds.find(std::string(id));
  if (it == t.bounds.end()) return std::nullopt;
  return it->second;
}

bool InBounds(std::string_view id, const MouseMsg& mouse) {
  const auto b = Get(id);
  return b && b->Contains(mouse.x, mouse.y);
}

std::string NewPrefix() { return "zone" + std::to_string(g_prefix.fetch_add(1)) + "-"; }

void Clear() {
  Tracker& t = Global();
  std::lock_guard lock(t.mu);
  t.bounds.clear();
}

}  // namespace zelvo::tui::zone
