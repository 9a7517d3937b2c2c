#pragma once
// Frames holding the pages' marks, for the tests of their readers.

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "shell/gtk/dimming.h"

namespace wsp::test {

// Places at the edges of what a mark carries, four at a time so that each place of a mark gets its
// own, and what they read back as: the page's negative side, 7,167.875 px (the most that 16 bits
// held), just past it, the bands of 8,192 px, the widest X screen and beyond what any has.
struct EdgePlaces {
  const char* what;
  double put[4], read[4];
};
inline constexpr EdgePlaces kEdgePlaces[] = {
    {"both ends", {-1024, 32767.875, 7168, 7167.875}, {-1024, 32767.875, 7168, 7167.875}},
    {"band edges", {8191.875, 8192, 16384, -0.125}, {8191.875, 8192, 16384, -0.125}},
    {"on an 8K display", {7500, 300, 7524.25, 324.25}, {7500, 300, 7524.25, 324.25}},
    {"out of range", {-5000, 1e6, 64511.875, 32767}, {-1024, 64511.875, 64511.875, 32767}},
};

// Writes `n` pixels in a row from (x, y), window pixels of `s` at `scale`.
inline void paint_pixels(cairo_surface_t* s, int scale, int x, int y, const std::uint32_t* px, int n) {
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int i = 0; i < n; ++i)
    for (int dy = 0; dy < scale; ++dy)
      for (int dx = 0; dx < scale; ++dx) std::memcpy(data + (y * scale + dy) * stride + ((x + i) * scale + dx) * 4, &px[i], 4);
  cairo_surface_mark_dirty(s);
}

// What `find` (a reader of eight-pixel marks) reads in a frame of w x h window pixels at `scale` that
// holds nothing but a mark with `tag` and bytes `b` at (x, y).
template <class Find>
auto found_in_frame(Find find, int w, int h, int scale, int x, int y, std::uint32_t tag, const gtk::MarkBytes& b) {
  std::uint32_t px[gtk::kByteMarkWidth] = {tag};
  for (int i = 0; i < 7; ++i)
    px[1 + i] = 0xff000000u | (b[static_cast<std::size_t>(3 * i)] << 16) | (b[static_cast<std::size_t>(3 * i + 1)] << 8) |
                b[static_cast<std::size_t>(3 * i + 2)];
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
  paint_pixels(s, scale, x, y, px, gtk::kByteMarkWidth);
  const cairo_rectangle_int_t all{0, 0, w, h};
  cairo_region_t* r = cairo_region_create_rectangle(&all);
  auto out = find(s, scale, r);
  cairo_region_destroy(r);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace wsp::test
