#pragma once
// What changed between two frames of an overlay, found by comparing their pixels in tiles.

#include <cairo.h>

#include <cstddef>
#include <cstdint>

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

// WebKit's frames hold only what it redrew for them; every other pixel is left empty (0). So that
// an empty pixel can be told from a transparent one, the view's background is this one step of
// alpha (premultiplied black, 1/255): a frame pixel of exactly this value shows nothing, and a pixel
// of 0 keeps what is shown there.
inline constexpr std::uint32_t kRedrawnClear = 0x01000000;
inline constexpr double kRedrawnClearAlpha = 1.0 / 255;

// Takes into `shown` (an ARGB32 image surface) every pixel that `frame` redrew and that differs from
// it, all of the frame when `everything` (then nothing is kept), and gives back the tiles changed in
// window coordinates (device pixels divided by `scale`, rounded outwards). With `within` (window
// coordinates), only the tiles it reaches are looked at.
cairo_region_t* take_changes(const FrameRows& frame, cairo_surface_t* shown, int scale, bool everything,
                             const cairo_region_t* within = nullptr);

// Empties (to 0) the pixels of the ARGB32 image surface `s` inside `area` (window coordinates), or all
// of them when `area` is null.
void empty_pixels(cairo_surface_t* s, int scale, const cairo_region_t* area);

}  // namespace wsp::gtk
