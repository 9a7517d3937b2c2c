#pragma once
// The focus dot and the halo, drawn by an overlay window: the halo under its page's frame, the dot over
// it. They are the only things that move while the pointer rests; drawn by the page, each of their
// frames cost a whole WebKit update in both processes, here it is a small cairo paint.
//
// The page says what to draw in its frames, as it does the spotlight's hole (dimming.h), so that the
// halo keeps step with the cursor drawn in the same frame. Its mark is eight opaque pixels in a row,
// window pixels (`scale` device pixels apart), not shown: the tag kAidsMarkTag, then 21 bytes in the
// red, green and blue of the seven others:
//   0-3   the dot's x and y, high byte first: the low words of places (dimming.h)
//   4     1: the dot shows, 2: the pack has a halo, 4: reduced motion (nothing pulses); 8: 0; bits 4-7
//         the high bits of the places' tops
//   5-7   the dot's colour
//   8-11  the halo's centre, coded as the dot's place
//   12-13 the cursor box's side * 8; the halo is the box grown by 6 px each side
//   14-17 the halo's colour and its alpha
//   18    the halo's opacity as the cursor's body shows it, * 255
//   19    the low byte of the places' tops: the dot's x and y, then the halo's
//   20    0xa5 xor the twenty others

#include <cairo.h>

#include <array>
#include <cstdint>
#include <optional>

#include "shell/gtk/aid_timings.h"
#include "shell/gtk/dimming.h"

namespace wsp::gtk {

inline constexpr std::uint32_t kAidsMarkTag = 0xff3c5aa5;  // ARGB
inline constexpr int kAidsMarkWidth = kByteMarkWidth;

struct AidsMark {
  bool dot = false, halo = false, still = false;
  double dot_x = 0, dot_y = 0;
  std::array<std::uint8_t, 3> dot_rgb{};
  double halo_x = 0, halo_y = 0, size = 0;
  std::array<std::uint8_t, 4> halo_rgba{};
  double halo_opacity = 0;  // 0 to 1
};

using FoundAids = Found<AidsMark>;

// The first aids mark whose tag lies in `where` (window coordinates) of an ARGB32 image surface.
std::optional<FoundAids> find_aids_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where);

// The 21 bytes of a mark, with its check: for tests and for anything that must write one.
MarkBytes aids_mark_bytes(const AidsMark& m);

class Aids {
 public:
  Aids();
  ~Aids();
  Aids(const Aids&) = delete;
  Aids& operator=(const Aids&) = delete;

  // The page's word at `now_us` (monotonic microseconds). Shown or hidden, the dot and the halo fade
  // as the page faded them.
  void want(const AidsMark& m, std::int64_t now_us);
  // Brings what is drawn to `now_us` and adds to `changed` the parts of the window that differ from
  // what was drawn before. A pulse alone is redrawn every `pulse_us`. Returns when to step next: 0 at
  // the next frame (a fade), else in that many microseconds (a pulse), or -1 when nothing moves.
  std::int64_t step(std::int64_t now_us, std::int64_t pulse_us, cairo_region_t* changed);
  // Draw as last stepped, over what `cr` holds.
  void paint_under(cairo_t* cr) const;  // the halo
  void paint_over(cairo_t* cr) const;   // the dot

 private:
  struct Fade {
    style::Ease curve;
    double from = 0, to = 0;
    std::int64_t start = 0, span = 0;
    double at(std::int64_t now_us) const;
    void go(double target, std::int64_t full_us, std::int64_t now_us);
  };
  struct Drawn {
    AidsMark mark;  // the places, colours and states drawn (its halo opacity is the wanted one)
    double dot_opacity = 0, halo_opacity = 0;
    double dot_t = 0, halo_t = 0;  // seconds into each pulse
  };
  cairo_rectangle_int_t dot_square(const Drawn& d) const;
  cairo_rectangle_int_t halo_square(const Drawn& d) const;

  AidsMark want_{};
  Fade dot_fade_{style::kDotFadeEase}, halo_fade_{style::kHaloFadeEase};
  std::int64_t dot_since_ = 0, halo_since_ = 0;  // when each pulse started
  std::int64_t pulsed_ = 0;                      // when a pulse was last drawn
  Drawn drawn_{};
  mutable cairo_surface_t* glows_[3] = {nullptr, nullptr, nullptr};  // blurred rings, made once per scale
  mutable double glow_scale_ = 0;
};

}  // namespace wsp::gtk
