#pragma once
// The drawn cursor moved by an overlay window instead of its page. Each frame of the page that moves
// the cursor costs a WebKit update in both processes, and at 60 frames a second that is most of what
// a moving cursor costs. While nothing but the cursor changes near it, the page hands the cursor
// over: it stops moving it, and the window shows the part of its frame where the page drew the cursor
// shifted to where the page's loop would have drawn it, following the pointer with the same lag.
// The page takes the cursor back (at the place the window last reported) before anything else is
// drawn near it, and when the pointer rests. The halo, the focus dot and the spotlight's hole, which
// the window draws, go along with the carried cursor.
//
// The page says so in its frames, as it does the spotlight's hole (dimming.h). Its mark is eight
// opaque pixels in a row, window pixels (`scale` device pixels apart), not shown: the tag
// kCarryMarkTag, then 21 bytes in the red, green and blue of the seven others:
//   0     1: the window carries the cursor (0: the page draws it)
//   1-4   the hotspot as this frame draws it, x and y, high byte first: the low words of places
//         (dimming.h)
//   5-8   the pointer place this frame followed, coded alike
//   9-10  the follow factor * 65535
//   11-14 the box the cursor is drawn in, its left and top: coordinate + 1024, whole pixels
//   15-16 its width and height, whole pixels
//   17    the handover's serial, which the window's reports repeat
//   18-19 the places' tops, a word: the hotspot's x and y, then the pointer's
//   20    0xa5 xor the twenty others

#include <cairo.h>

#include <cstdint>
#include <optional>

#include "shell/gtk/dimming.h"

namespace wsp::gtk {

inline constexpr std::uint32_t kCarryMarkTag = 0xffa53c5a;  // ARGB
inline constexpr int kCarryMarkWidth = kByteMarkWidth;

struct CarryMark {
  bool on = false;
  double x = 0, y = 0;    // the hotspot drawn
  double px = 0, py = 0;  // the pointer place followed
  double lerp = 0.24;
  cairo_rectangle_int_t box{};
  int serial = 0;
};

using FoundCarry = Found<CarryMark>;

std::optional<FoundCarry> find_carry_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where);
MarkBytes carry_mark_bytes(const CarryMark& m);  // sealed; for tests

// The page's follow, one frame of it: the hotspot moves a share of the way to the pointer, all of
// it while the pointer is still, `lerp` of it from 8 px a frame on, and snaps on within 0.3 px.
struct Follow {
  double x = 0, y = 0;    // the hotspot
  double px = 0, py = 0;  // the pointer place the last frame followed
  std::int64_t at_us = 0; // that frame's time
};
// True when the hotspot has reached the pointer.
bool follow_frame(Follow& f, double to_x, double to_y, double lerp, std::int64_t now_us);

class Carry {
 public:
  // The page's word in a frame taken at `now_us`; adds to `changed` what must be drawn again.
  void want(const CarryMark& m, std::int64_t now_us, int scale, cairo_region_t* changed);
  // The pointer's newest place on this window. True when a frame must follow it.
  bool pointer(double x, double y);
  // The page hides the cursor (the pointer left this window, the effects went off): it stays where it
  // shows, where the page takes it back to fade it out, until the next handover.
  void hold() {
    held_ = true;
    settled_ = true;
  }
  // Follows the pointer one frame at `now_us` if it must. Adds to `changed` what must be drawn again;
  // true when the cursor moved.
  bool step(std::int64_t now_us, cairo_region_t* changed);
  // The page drew `drawn`: where that lay in the cursor's box it shows shifted too.
  void page_drew(const cairo_region_t* drawn, cairo_region_t* changed) const;

  bool on() const { return on_; }
  bool settled() const { return settled_; }
  // Where the page drew the cursor, and the shift to where it shows (window pixels, whole device pixels).
  const cairo_rectangle_int_t& box() const { return mark_.box; }
  double dx() const { return dx_; }
  double dy() const { return dy_; }
  const Follow& follow() const { return follow_; }
  int serial() const { return mark_.serial; }

 private:
  cairo_rectangle_int_t shown_box() const;

  bool on_ = false;
  bool settled_ = true;
  bool held_ = false;
  CarryMark mark_{};
  Follow follow_{};
  double to_x_ = 0, to_y_ = 0;
  bool known_ = false;  // a pointer place came
  int scale_ = 1;
  double dx_ = 0, dy_ = 0;
};

}  // namespace wsp::gtk
