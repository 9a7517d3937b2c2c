#pragma once
// Where the overlay windows lie, and what the pointer and selection routing last did with them.

#include <optional>
#include <string>
#include <vector>

#include "core/guarded.h"

namespace wsp {

struct OverlayRect {
  std::string label;
  double x = 0, y = 0, w = 0, h = 0;  // the display in global points
  double scale = 1;
  bool operator==(const OverlayRect&) const = default;
};

struct LastCursor {
  std::string label;
  double x = 0, y = 0;  // overlay-local points
};

struct Overlays {
  Guarded<std::vector<OverlayRect>> rects;
  Guarded<std::string> layout_signature;
  Guarded<std::optional<std::string>> hovered_label;
  Guarded<std::optional<std::string>> selection_label;
  Guarded<std::optional<LastCursor>> last_cursor;
};

}  // namespace wsp
