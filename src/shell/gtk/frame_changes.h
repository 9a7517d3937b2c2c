#pragma once
// What changed between two frames of an overlay, found by comparing their pixels in tiles.

#include <cairo.h>

#include <cstddef>

namespace wsp::gtk {

// Frames are compared in tiles of this many device pixels; a changed tile is redrawn whole.
inline constexpr int kTileWidth = 32;
inline constexpr int kTileHeight = 16;

// A frame: premultiplied ARGB rows of a surface's size in device pixels, the bottom row first when
// `flipped` (as a GL read-back gives them).
struct FrameRows {
  const unsigned char* data = nullptr;
  std::size_t stride = 0;
  bool flipped = false;
};

// Copies into `shown` (an ARGB32 image surface) every tile of `frame` that differs from it, all of it
// when `everything`, and gives back the tiles copied in window coordinates (device pixels divided by
// `scale`, rounded outwards).
cairo_region_t* take_changes(const FrameRows& frame, cairo_surface_t* shown, int scale, bool everything);

}  // namespace wsp::gtk
