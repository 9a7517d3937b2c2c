#pragma once
// Reading the window system's on-screen window list: one JSON object per window with
// "owner_pid", "layer", "alpha", "bounds" {"X","Y","Width","Height"} and "number", any of them possibly
// absent or of the wrong type.

#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"
#include "shell/shell.h"

namespace wsp {

// One key as a signed 64-bit integer: none when it is absent, not a number, or not exactly an integer
// of that range.
std::optional<std::int64_t> window_info_get_i64(const Json& info, const std::string& key);

// Bounds and number of one entry: the bounds present with four
// numeric members, the number numeric and within 0 … 4294967295; otherwise none.
std::optional<PressWindow> read_window_bounds(const Json& info);

// The front-most ordinary window of another process holding the point, searched front to back.
// An alpha that is absent or not a number ends the search with nothing found.
std::optional<PressWindow> window_under_point(Shell& shell, std::int32_t x, std::int32_t y);

// If the record has a window and is not yet moved, looks that window up by number and sets `moved`
// when it is gone or its bounds differ.
void check_press_window_moved(Shell& shell, PressRecord& record);

}  // namespace wsp
