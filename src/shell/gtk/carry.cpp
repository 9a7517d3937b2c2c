/*
 * Codes and decodes the cursor handover mark and replays the page's cursor follow for the overlay
 * window. Carry keeps the current handover. `want` takes each frame's mark, `pointer` updates the
 * target, and `step` runs one follow frame. `page_drew` reports the page's own drawing inside the
 * cursor box. Each of these adds to a shared `changed` region whatever must be redrawn, in window
 * pixels.
 */
#include "shell/gtk/carry.h"

#include <algorithm>
#include <cmath>

namespace wsp::gtk {

namespace {

// The page's loop, in its units.
constexpr double kFrameUs = 16700;
// At or above this pointer speed the hotspot moves only `lerp` of the way each frame. Slower moves
// catch up more, and a still pointer catches up fully.
constexpr double kFullLagSpeed = 8;  // px a frame
constexpr double kSnap = 0.3;


// Empty or negative boxes are skipped, so a mark with a zero-size box adds nothing to `changed`.
void add(cairo_region_t* r, const cairo_rectangle_int_t& box) {
  if (box.width > 0 && box.height > 0) cairo_region_union_rectangle(r, &box);
}

// `r` moved by (dx, dy), grown to whole pixels.
cairo_rectangle_int_t shifted(const cairo_rectangle_int_t& r, double dx, double dy) {
  return outward(r.x + dx, r.y + dy, r.x + r.width + dx, r.y + r.height + dy);
}

// Exact comparison of every field, doubles included, so any difference at all counts as a new
// handover.
bool same(const CarryMark& a, const CarryMark& b) {
  return a.on == b.on && a.x == b.x && a.y == b.y && a.px == b.px && a.py == b.py && a.lerp == b.lerp &&
         a.box.x == b.box.x && a.box.y == b.box.y && a.box.width == b.box.width &&
         a.box.height == b.box.height && a.serial == b.serial;
}

}  // namespace

// The slots 0 to 3 passed to put_place are the order their tops are packed into the word at 18.
// For example, lerp 0.24 becomes lround(15728.4) = 15728. Box corners are offset by 1024, so
// corners from -1024 up fit in a word, sizes are clamped to 0..255, and only the serial's low byte
// is kept.
MarkBytes carry_mark_bytes(const CarryMark& m) {
  MarkBytes b{};
  b[0] = m.on ? 1 : 0;
  int tops = 0;
  put_place(b, 1, m.x, 0, tops);
  put_place(b, 3, m.y, 1, tops);
  put_place(b, 5, m.px, 2, tops);
  put_place(b, 7, m.py, 3, tops);
  put_word(b, 9, static_cast<int>(std::lround(std::clamp(m.lerp, 0.0, 1.0) * 65535)));
  put_word(b, 11, m.box.x + 1024);
  put_word(b, 13, m.box.y + 1024);
  b[15] = static_cast<std::uint8_t>(std::clamp(m.box.width, 0, 255));
  b[16] = static_cast<std::uint8_t>(std::clamp(m.box.height, 0, 255));
  b[17] = static_cast<std::uint8_t>(m.serial & 255);
  put_word(b, 18, tops);
  seal(b);
  return b;
}

// The seal is already checked by find_byte_mark. The lambda also rejects a flag byte above 1 and a
// tops word with any bit above its low 12, and fills `m` only for a mark it accepts.
std::optional<FoundCarry> find_carry_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where) {
  CarryMark m;
  auto place = find_byte_mark(frame, scale, where, kCarryMarkTag, [&](const MarkBytes& b) {
    const int tops = word_at(b, 18);
    if (b[0] > 1 || tops >> 12 != 0) return false;
    m.on = b[0] == 1;
    m.x = place_at(b, 1, 0, tops);
    m.y = place_at(b, 3, 1, tops);
    m.px = place_at(b, 5, 2, tops);
    m.py = place_at(b, 7, 3, tops);
    m.lerp = word_at(b, 9) / 65535.0;
    m.box = {word_at(b, 11) - 1024, word_at(b, 13) - 1024, b[15], b[16]};
    m.serial = b[17];
    return true;
  });
  if (!place) return std::nullopt;
  return FoundCarry{m, place->first, place->second};
}

bool follow_frame(Follow& f, double to_x, double to_y, double lerp, std::int64_t now_us) {
  // dt is the time since the last follow, measured in page frames and capped at 4. The first call
  // (at_us 0) and a clock that stood still or went back both count as one frame.
  double dt = f.at_us != 0 ? std::min(static_cast<double>(now_us - f.at_us) / kFrameUs, 4.0) : 1;
  if (dt <= 0) dt = 1;
  f.at_us = now_us;
  // v is the pointer's speed in px per frame since the last follow.
  const double v = std::hypot(to_x - f.px, to_y - f.py) / dt;
  f.px = to_x;
  f.py = to_y;
  // For example, with lerp 0.24 and v = 4 px a frame, k = 1 - 0.76 * 0.5 = 0.62.
  const double k = 1 - (1 - lerp) * std::min(1.0, v / kFullLagSpeed);
  f.x += (to_x - f.x) * k;
  f.y += (to_y - f.y) * k;
  // Snapping needs both axes within kSnap. Only then does the follow report that it has settled.
  if (std::fabs(to_x - f.x) < kSnap && std::fabs(to_y - f.y) < kSnap) {
    f.x = to_x;
    f.y = to_y;
    return true;
  }
  return false;
}

cairo_rectangle_int_t Carry::shown_box() const { return shifted(mark_.box, dx_, dy_); }

// Otherwise both the box the page drew in and the box the cursor was last shown at are marked for
// redraw, and the shift is reset. The follow then restarts from the mark's own hotspot and pointer
// place.
void Carry::want(const CarryMark& m, std::int64_t now_us, int scale, cairo_region_t* changed) {
  // A frame that draws again over the mark (the art fading in or out inside the box) holds the same
  // handover: the cursor keeps following from where it shows, not from where it was handed over.
  if (on_ && same(m, mark_)) return;
  if (on_) {
    add(changed, mark_.box);
    add(changed, shown_box());
  }
  on_ = m.on;
  mark_ = m;
  dx_ = dy_ = 0;
  settled_ = true;
  held_ = false;
  if (!on_) return;
  // Clamped to at least 1 because step divides by it.
  scale_ = std::max(scale, 1);
  follow_ = Follow{m.x, m.y, m.px, m.py, now_us};
  // Until the window has reported a pointer place, the target is the place the page itself
  // followed.
  if (!known_) {
    to_x_ = m.px;
    to_y_ = m.py;
  }
  // The page's next frame would follow the pointer again, moved or not.
  settled_ = false;
  add(changed, mark_.box);
}

bool Carry::pointer(double x, double y) {
  to_x_ = x;
  to_y_ = y;
  known_ = true;
  // A report equal to the place already followed does not unsettle, and a held cursor ignores the
  // pointer.
  if (on_ && !held_ && (x != follow_.px || y != follow_.py)) settled_ = false;
  return on_ && !settled_;
}

bool Carry::step(std::int64_t now_us, cairo_region_t* changed) {
  if (!on_ || settled_) return false;
  const cairo_rectangle_int_t was = shown_box();
  settled_ = follow_frame(follow_, to_x_, to_y_, mark_.lerp, now_us);
  const double s = scale_;
  // The shift is rounded to whole device pixels. For example, at scale 2 an offset of 3.3 gives
  // round(6.6) / 2 = 3.5.
  const double dx = std::round((follow_.x - mark_.x) * s) / s, dy = std::round((follow_.y - mark_.y) * s) / s;
  if (dx != dx_ || dy != dy_) {
    dx_ = dx;
    dy_ = dy;
    add(changed, was);
    add(changed, shown_box());
  }
  // True whenever a follow frame ran, even if the rounded shift did not change.
  return true;
}

// The page's drawing inside the mark's box shows at the shifted place, so those parts are marked
// there, moved by the current shift.
void Carry::page_drew(const cairo_region_t* drawn, cairo_region_t* changed) const {
  if (!on_) return;
  cairo_region_t* inside = cairo_region_create_rectangle(&mark_.box);
  cairo_region_intersect(inside, drawn);
  for (int i = 0; i < cairo_region_num_rectangles(inside); ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(inside, i, &r);
    add(changed, shifted(r, dx_, dy_));
  }
  cairo_region_destroy(inside);
}

}  // namespace wsp::gtk
