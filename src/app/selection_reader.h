#pragma once
// caretscout's output: one line per change, "null" or a rectangle in global points, read on a thread of
// its own while selection highlighting is on and passed to the overlay routing.

#include <optional>
#include <string_view>

#include "core/app.h"
#include "overlay/routing.h"

namespace wsp {

// What one caretscout line says: whether it reports a selection at all, and its rectangle if whole.
struct SelectionLine {
  bool selection = false;
  std::optional<SelectionRect> rect;
};
// `line` is valid UTF-8 without its line ending.
SelectionLine parse_selection_line(std::string_view line);

// Runs until end of file, a read error or a line that is not UTF-8; closes `fd`.
void read_selection_lines(AppHandle app, int fd);

}  // namespace wsp
