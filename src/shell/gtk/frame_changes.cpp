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
cairo_region_t* take_changes(const FrameRows& f, cairo_surface_t* shown, int scale, bool everything,
                             const cairo_region_t* within) {
  cairo_region_t* out = cairo_region_create();
  const int w = cairo_image_surface_get_width(shown), h = cairo_image_surface_get_height(shown);
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(shown));
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  cairo_surface_flush(shown);
  unsigned char* dst = cairo_image_surface_get_data(shown);
  auto src_row = [&](int y) { return f.data + static_cast<std::size_t>(f.flipped ? h - 1 - y : y) * f.stride; };
  const std::size_t columns = static_cast<std::size_t>((w + kTileWidth - 1) / kTileWidth);
  std::vector<char> dirty(columns);
  std::vector<char> wanted(columns, 1);
  const int areas = within ? cairo_region_num_rectangles(within) : 0;
  for (int ty = 0; ty < h; ty += kTileHeight) {
    const int rows = std::min(kTileHeight, h - ty);
    if (within) {
      std::fill(wanted.begin(), wanted.end(), 0);
      bool reached = false;
      for (int i = 0; i < areas; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(within, i, &r);
        const int x0 = std::max(r.x * scale, 0), x1 = std::min((r.x + r.width) * scale, w);
        if ((r.y + r.height) * scale <= ty || r.y * scale >= ty + rows || x0 >= x1) continue;
        std::fill(wanted.begin() + x0 / kTileWidth, wanted.begin() + (x1 - 1) / kTileWidth + 1, 1);
        reached = true;
      }
      if (!reached) continue;
    }
    std::fill(dirty.begin(), dirty.end(), everything);
    bool any = everything;
    for (int y = ty; y < ty + rows; ++y) {
      const unsigned char* a = src_row(y);
      unsigned char* b = dst + y * stride;
      // Within an area a whole row is mostly outside it: only its tiles are compared.
      if (!everything && !within && std::memcmp(a, b, row_bytes) == 0) continue;
      for (int tx = 0, k = 0; tx < w; tx += kTileWidth, ++k) {
        if (!wanted[k]) continue;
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

void empty_pixels(cairo_surface_t* s, int scale, const cairo_region_t* area) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  if (!area) {
    std::memset(data, 0, stride * static_cast<std::size_t>(h));
  } else {
    for (int i = 0; i < cairo_region_num_rectangles(area); ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(area, i, &r);
      const int x0 = std::max(r.x * scale, 0), x1 = std::min((r.x + r.width) * scale, w);
      const int y0 = std::max(r.y * scale, 0), y1 = std::min((r.y + r.height) * scale, h);
      for (int y = y0; x0 < x1 && y < y1; ++y) std::memset(data + y * stride + x0 * 4, 0, static_cast<std::size_t>(x1 - x0) * 4);
    }
  }
  cairo_surface_mark_dirty(s);
}

}  // namespace wsp::gtk
