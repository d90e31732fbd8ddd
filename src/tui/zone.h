// Mouse zones: clickable regions of the rendered view.
//
// A view marks a region with Mark; the root view is passed through Scan, which
// records where each zone ended up on screen and removes the markers; a mouse
// handler asks InBounds. The tracker is process-wide and thread-safe.
//   row = tui::zone::Mark("thread-" + hash, row_style.Render(text));
//   ...  return tui::zone::Scan(view);                     // in the root View
//   ...  if (m->IsClick() && tui::zone::InBounds("thread-" + hash, *m)) ...
//
// Markers are escape sequences of zero width: Width, joins, borders, padding
// and Place see through them. Mark a styled block from outside (Mark(id,
// style.Render(text))) so its padding belongs to the zone; a marked block of
// several lines becomes the rectangle around all of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tui/msg.h"

namespace zelvo::tui::zone {

// A zone's cells, inclusive, 0-based like MouseMsg.
struct Bounds {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
  bool operator==(const Bounds&) const = default;
};

// `text` with every line wrapped in the markers of zone `id`.
std::string Mark(std::string_view id, std::string_view text);

// Records the bounds of every zone marked in `view` (forgetting those of the
// previous scan) and returns `view` without the markers.
std::string Scan(std::string_view view);

// Whether the mouse event lies in zone `id` of the last scan.
bool InBounds(std::string_view id, const MouseMsg& mouse);

// The bounds of zone `id` in the last scan, if it was drawn.
std::optional<Bounds> Get(std::string_view id);

// A prefix unique in this process, for ids of widgets that exist more than once.
std::string NewPrefix();

// Forgets every zone (tests).
void Clear();

}  // namespace zelvo::tui::zone
