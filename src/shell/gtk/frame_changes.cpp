#include "shell/gtk/frame_changes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wsp::gtk {

namespace {

std::uint32_t load(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Takes the `n` pixels of `from` that were redrawn into `to`; true when any of them changed.
bool merge(const unsigned char* from, unsigned char* to, int n, bool everything) {
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = load(from + i * 4);
    if (v == 0 && !everything) continue;
    if (v == kRedrawnClear) v = 0;
    if (v == load(to + i * 4)) continue;
    std::memcpy(to + i * 4, &v, 4);
    changed = true;
  }
  return changed;
}

}  // namespace

// Most rows of a frame are the same as shown (or not redrawn, over nothing), so whole rows are
// compared first, then tiles, and only tiles that differ are taken pixel by pixel.
cairo_region_t* take_changes(const FrameRows& f, cairo_surface_t* shown, int scale, bool everything) {
  cairo_region_t* out = cairo_region_create();
  const int w = cairo_image_surface_get_width(shown), h = cairo_image_surface_get_height(shown);
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(shown));
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  cairo_surface_flush(shown);
  unsigned char* dst = cairo_image_surface_get_data(shown);
  auto src_row = [&](int y) { return f.data + static_cast<std::size_t>(f.flipped ? h - 1 - y : y) * f.stride; };
  std::vector<char> dirty(static_cast<std::size_t>((w + kTileWidth - 1) / kTileWidth));
  for (int ty = 0; ty < h; ty += kTileHeight) {
    const int rows = std::min(kTileHeight, h - ty);
    std::fill(dirty.begin(), dirty.end(), everything);
    bool any = everything;
    for (int y = ty; y < ty + rows; ++y) {
      const unsigned char* a = src_row(y);
      unsigned char* b = dst + y * stride;
      if (!everything && std::memcmp(a, b, row_bytes) == 0) continue;
      for (int tx = 0, k = 0; tx < w; tx += kTileWidth, ++k) {
        const int n = std::min(kTileWidth, w - tx);
        if (!everything && std::memcmp(a + tx * 4, b + tx * 4, static_cast<std::size_t>(n) * 4) == 0) continue;
        if (merge(a + tx * 4, b + tx * 4, n, everything)) dirty[k] = any = true;
      }
    }
    if (!any) continue;
    const std::size_t tiles = dirty.size();
    for (std::size_t k = 0; k < tiles; ++k) {
      if (!dirty[k]) continue;
      std::size_t last = k;
      while (last + 1 < tiles && dirty[last + 1]) ++last;  // neighbours as one rectangle
      const int tx = static_cast<int>(k) * kTileWidth;
      const int end = std::min(static_cast<int>(last + 1) * kTileWidth, w);
      k = last;
      // Device pixels to window coordinates, rounded outwards.
      cairo_rectangle_int_t r{tx / scale, ty / scale, (end + scale - 1) / scale - tx / scale,
                              (ty + rows + scale - 1) / scale - ty / scale};
      cairo_region_union_rectangle(out, &r);
    }
  }
  cairo_surface_mark_dirty(shown);
  return out;
}

}  // namespace wsp::gtk
