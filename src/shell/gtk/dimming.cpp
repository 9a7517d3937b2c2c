/*
 * Reads marks that a page hides in its frame pixels, and runs the spotlight dimming. find_mark
 * scans a region for a tag pixel followed by an opaque row. Byte marks spread bytes over the row's
 * red, green and blue and end with an xor seal. Hole marks pack a place and flags into two pixels.
 * Dimming fades between off and on with an eased curve. Its `want` sets the target, `step`
 * computes the opacity and the damaged area, and `paint` draws the last stepped state.
 */
#include "shell/gtk/dimming.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace wsp::gtk {

// find_mark copies each candidate row into a buffer of kMaxMarkWidth pixels, so a byte mark must
// fit in it.
static_assert(kByteMarkWidth <= kMaxMarkWidth);

namespace {

// One coordinate of a cubic Bézier from (0, 0) to (1, 1) with control values a and b, at s.
double bezier(double a, double b, double s) {
  // The Bernstein form with end values 0 and 1, so only the two inner control values vary.
  const double r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

// The square around a hole that its gradient can reach, in whole pixels.
cairo_rectangle_int_t hole_square(double x, double y) { return outward(x - kHoleEdge, y - kHoleEdge, x + kHoleEdge, y + kHoleEdge); }

}  // namespace

// Coordinates are window pixels, and each one is sampled at device pixel (x * scale, y * scale).
// Each pixel is read as a native 32-bit word, as cairo's ARGB32 stores it, so `tag` compares as
// ARGB. The first tag whose whole row is opaque and accepted wins, in the order of the region's
// rectangles, rows, then columns.
std::optional<std::pair<int, int>> find_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where,
                                             std::uint32_t tag, int width,
                                             const std::function<bool(const std::uint32_t* pixels)>& accept) {
  const unsigned char* data = cairo_image_surface_get_data(frame);
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(frame));
  const int w = cairo_image_surface_get_width(frame) / scale, h = cairo_image_surface_get_height(frame) / scale;
  auto at = [&](int x, int y) {
    std::uint32_t v;
    std::memcpy(&v, data + static_cast<std::size_t>(y * scale) * stride + static_cast<std::size_t>(x * scale) * 4, 4);
    return v;
  };
  std::array<std::uint32_t, kMaxMarkWidth> row{};
  if (width < 1 || width > kMaxMarkWidth) return std::nullopt;
  for (int i = 0; i < cairo_region_num_rectangles(where); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(where, i, &r);
    // x1 stops scanning where the row would pass the right edge. The last start is w - width, so x
    // + width - 1 < w.
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.width, w - width + 1);
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, h); ++y) {
      for (int x = x0; x < x1; ++x) {
        if (at(x, y) != tag) continue;
        bool opaque = true;
        for (int k = 0; k < width; ++k) {
          row[static_cast<std::size_t>(k)] = at(x + k, y);
          // The alpha byte is the top byte of ARGB32. Every pixel of the row, tag included, must
          // be fully opaque.
          opaque = opaque && (row[static_cast<std::size_t>(k)] >> 24) == 0xff;
        }
        if (opaque && accept(row.data())) return std::make_pair(x, y);
      }
    }
  }
  return std::nullopt;
}

// Low edges are floored and high edges ceiled. For example, (1.5, 2.2, 3.1, 4.0) gives {1, 2, 3,
// 2}.
cairo_rectangle_int_t outward(double x0, double y0, double x1, double y1) {
  const int l = static_cast<int>(std::floor(x0)), t = static_cast<int>(std::floor(y0));
  return {l, t, static_cast<int>(std::ceil(x1)) - l, static_cast<int>(std::ceil(y1)) - t};
}

// Values are clamped to 0..65535, then stored high byte first. For example, 70000 becomes 0xff
// 0xff and -5 becomes 0 0.
void put_word(MarkBytes& b, int at, int v) {
  v = std::clamp(v, 0, 65535);
  b[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v >> 8);
  b[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v & 255);
}

int word_at(const MarkBytes& b, int at) { return b[static_cast<std::size_t>(at)] * 256 + b[static_cast<std::size_t>(at + 1)]; }

// Only the code's low 16 bits go in the word. place_top supplies the rest for slot `i`, ORed into
// the shared tops.
void put_place(MarkBytes& b, int at, double v, int i, int& tops) {
  const int code = place_code(v);
  put_word(b, at, code & 0xffff);
  tops |= place_top(code, i);
}

double place_at(const MarkBytes& b, int at, int i, int tops) { return place_of(word_at(b, at), tops, i); }

// The last byte becomes 0xa5 xor every other byte. find_byte_mark recomputes it the same way to
// check a found row.
void seal(MarkBytes& b) {
  std::uint8_t check = 0xa5;
  for (std::size_t i = 0; i + 1 < b.size(); ++i) check ^= b[i];
  b.back() = check;
}

std::optional<std::pair<int, int>> find_byte_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where,
                                                  std::uint32_t tag, const std::function<bool(const MarkBytes&)>& accept) {
  return find_mark(frame, scale, where, tag, kByteMarkWidth, [&](const std::uint32_t* px) {
    MarkBytes b{};
    // Byte i comes from pixel 1 + i / 3, in red, green, then blue. For example, byte 4 is the
    // green of pixel 2. Pixel 0, the tag, carries no data.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>((px[1 + i / 3] >> (16 - 8 * (i % 3))) & 0xff);
    const std::uint8_t check = b.back();
    MarkBytes sealed = b;
    seal(sealed);
    // A bad seal rejects the row before `accept` ever sees it.
    return sealed.back() == check && accept(b);
  });
}

// The first data pixel holds the x high byte, x low byte and y high byte. The second holds the y
// low byte, the flags and a check of 0xa5 xor the other five. Flags bit 7 must be clear, bit 0 is
// the on flag, and the bits above bit 0 are the tops.
std::optional<FoundMark> find_hole_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where) {
  auto byte = [](std::uint32_t px, int shift) { return static_cast<int>((px >> shift) & 0xff); };
  HoleMark mark;
  auto place = find_mark(frame, scale, where, kHoleMarkTag, kHoleMarkWidth, [&](const std::uint32_t* px) {
    const std::uint32_t first = px[1], second = px[2];
    const int xh = byte(first, 16), xl = byte(first, 8), yh = byte(first, 0), yl = byte(second, 16);
    const int flags = byte(second, 8), check = byte(second, 0);
    if ((flags & 0x80) != 0 || check != (0xa5 ^ xh ^ xl ^ yh ^ yl ^ flags)) return false;
    mark = {(flags & 1) != 0, place_of(xh * 256 + xl, flags >> 1, 0), place_of(yh * 256 + yl, flags >> 1, 1)};
    return true;
  });
  if (!place) return std::nullopt;
  return FoundMark{mark, place->first, place->second};
}

// Control points are (x1, y1) and (x2, y2), and t is clamped at 0 and 1. Forty halvings narrow s
// to within 2^-40 before y is taken at it.
double cubic_bezier(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  // x(s) rises monotonically from 0 to 1: halve the interval until s gives t.
  double lo = 0, hi = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (lo + hi) / 2;
    (bezier(x1, x2, s) < t ? lo : hi) = s;
  }
  return bezier(y1, y2, s);
}

// Zero span or a finished fade gives the target. Before the start the fade holds its starting
// opacity; in between it is eased.
double Dimming::opacity_at(std::int64_t now_us) const {
  const double to = on_ ? 1 : 0;
  if (span_ <= 0 || now_us - start_ >= span_) return to;
  if (now_us <= start_) return from_;
  return from_ + (to - from_) * ease(static_cast<double>(now_us - start_) / static_cast<double>(span_));
}

// The hole's place updates only while on, so fading out keeps the last place. Reversing mid-fade
// starts from the current opacity, with a span scaled by the distance left. For example, turning
// off from 0.5 takes half of kDimFadeUs.
void Dimming::want(bool on, double x, double y, std::int64_t now_us) {
  if (on) {
    x_ = x;
    y_ = y;
  }
  if (on == on_) return;
  from_ = opacity_at(now_us);
  on_ = on;
  start_ = now_us;
  span_ = static_cast<std::int64_t>(std::llround(static_cast<double>(kDimFadeUs) * std::fabs((on ? 1 : 0) - from_)));
}

// An opacity change redraws the whole w by h window. Otherwise, while visible, a moved hole
// redraws its old and new squares. Returns true while the fade is unfinished.
bool Dimming::step(std::int64_t now_us, int w, int h, cairo_region_t* changed) {
  const double o = opacity_at(now_us);
  if (o != drawn_) {
    const cairo_rectangle_int_t all{0, 0, w, h};
    cairo_region_union_rectangle(changed, &all);
  } else if (o > 0 && (x_ != drawn_x_ || y_ != drawn_y_)) {
    const cairo_rectangle_int_t was = hole_square(drawn_x_, drawn_y_), is = hole_square(x_, y_);
    cairo_region_union_rectangle(changed, &was);
    cairo_region_union_rectangle(changed, &is);
  }
  drawn_ = o;
  drawn_x_ = x_;
  drawn_y_ = y_;
  return o != (on_ ? 1 : 0);
}

void Dimming::paint(cairo_t* cr) const {
  cairo_save(cr);
  // SOURCE replaces the layer's pixels instead of blending, so lighter dimming overwrites darker.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (drawn_ <= 0) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return;
  }
  const double a = kDimAlpha * drawn_;
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const cairo_rectangle_int_t hole = hole_square(drawn_x_, drawn_y_);
  // Evenly dark outside the hole's square: no gradient to work out there.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Even-odd fill of the clip extents and the hole square darkens everything but the square in one
  // flat fill.
  cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
  cairo_rectangle(cr, hole.x, hole.y, hole.width, hole.height);
  cairo_set_source_rgba(cr, 0, 0, 0, a);
  cairo_fill(cr);
  // Clear up to kHoleClear, ramping to the full alpha at kHoleEdge. PAD keeps that alpha beyond
  // the edge, so the square's corners match the flat fill.
  cairo_pattern_t* g = cairo_pattern_create_radial(drawn_x_, drawn_y_, 0, drawn_x_, drawn_y_, kHoleEdge);
  cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(g, kHoleClear / kHoleEdge, 0, 0, 0, 0);
  cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, a);
  cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, hole.x, hole.y, hole.width, hole.height);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

}  // namespace wsp::gtk
