#pragma once
// The spotlight's dimming, drawn by an overlay window under its page's frame: the display darkened
// except for a hole around the drawn cursor, fading in and out. The page only says where the hole is
// and whether the dimming is wanted: as a page-sized masked layer it cost WebKit a composite of the
// whole display at every frame anything on the page moved.
//
// The page says it in the frame itself, so that the hole keeps step with the cursor drawn in that
// frame (a message travels apart from the frames and arrives a frame early about every other time).
// Its mark is three opaque pixels in a row, window pixels (`scale` device pixels apart), not shown:
// the tag kHoleMarkTag; then red, green and blue the high and low byte of x and the high byte of y;
// then the low byte of y, a byte of flags, and a check byte, 0xa5 xor the five others. x and y are
// the hole's centre, the low 16 bits of each place (below); the flags are 1 for on (0 for off), the
// places' top bits times 2 (x's in bits 1-3, y's in bits 4-6) and bit 7 clear. The page draws the
// mark near the cursor while the spotlight is on, so that what changes in a frame stays in one place
// (WebKit composites the box around everything that changed).

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace wsp::gtk {

inline constexpr double kDimAlpha = 0.55;
inline constexpr double kHoleClear = 78;  // clear within this many px of the hole's centre,
inline constexpr double kHoleEdge = 130;  // darkening evenly to full here
inline constexpr std::int64_t kDimFadeUs = 250000;

struct HoleMark {
  bool on = false;
  double x = 0, y = 0;
};

inline constexpr std::uint32_t kHoleMarkTag = 0xff5aa53c;  // ARGB
inline constexpr int kHoleMarkWidth = 3;

// A mark read from a frame, and its tag's place (window pixels).
template <class Mark>
struct Found {
  Mark mark;
  int x = 0, y = 0;
};
using FoundMark = Found<HoleMark>;

// The first mark whose tag lies in `where` (window coordinates) of an ARGB32 image surface.
std::optional<FoundMark> find_hole_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where);

inline constexpr int kMaxMarkWidth = 8;

// The place (window pixels) of the first row of `width` (at most kMaxMarkWidth) pixels in `where`
// that starts with `tag`, is opaque throughout and that `accept` takes, given its pixels.
std::optional<std::pair<int, int>> find_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where,
                                             std::uint32_t tag, int width,
                                             const std::function<bool(const std::uint32_t* pixels)>& accept);

// The bytes of an eight-pixel mark: 21 in the red, green and blue of the seven pixels after its tag,
// the last of them 0xa5 xor the twenty others.
inline constexpr int kByteMarkWidth = 8;
using MarkBytes = std::array<std::uint8_t, 21>;
void seal(MarkBytes& b);  // writes the check byte
// The place of the first eight-pixel mark with `tag` in `where` whose check holds and whose bytes
// `accept` takes.
std::optional<std::pair<int, int>> find_byte_mark(cairo_surface_t* frame, int scale, const cairo_region_t* where,
                                                  std::uint32_t tag, const std::function<bool(const MarkBytes&)>& accept);

// Words of a mark's bytes, high byte first (clamped to 0 to 65535).
void put_word(MarkBytes& b, int at, int v);
int word_at(const MarkBytes& b, int at);

// A place in a mark: (coordinate + 1024) * 8 in 19 bits, so -1024 px to 64,511.875 px in eighths of a
// pixel, which holds every place an X screen can have (up to 32,767 px) and what the page draws past
// its left and top edges. Its low 16 bits are a word of the mark; its top three bits go with those of
// the mark's other places into a number of their own, place i's in bits 3i to 3i + 2.
inline constexpr int kPlaceBits = 19;
inline int place_code(double v) {
  return static_cast<int>(std::clamp<long>(std::lround((v + 1024) * 8), 0, (1L << kPlaceBits) - 1));
}
inline double code_place(int code) { return code / 8.0 - 1024; }
// The top bits of place `i` in such a number, and place `i` read from its low word and that number.
inline int place_top(int code, int i) { return (code >> 16) << (3 * i); }
inline double place_of(int low, int tops, int i) { return code_place((((tops >> (3 * i)) & 7) << 16) | low); }
// Writes place `v` as the word at `at` and its top bits as place `i` of `tops`; reads it back.
void put_place(MarkBytes& b, int at, double v, int i, int& tops);
double place_at(const MarkBytes& b, int at, int i, int tops);

// The whole pixels that cover x0 to x1 and y0 to y1.
cairo_rectangle_int_t outward(double x0, double y0, double x1, double y1);

// A CSS cubic-bezier(x1, y1, x2, y2) timing function at progress t of [0, 1].
double cubic_bezier(double x1, double y1, double x2, double y2, double t);
// CSS's `ease` (cubic-bezier(.25, .1, .25, 1)).
inline double ease(double t) { return cubic_bezier(.25, .1, .25, 1, t); }

class Dimming {
 public:
  // The page's word at `now_us` (monotonic microseconds): on with the hole at (x, y), or off. A
  // change of on fades from the opacity drawn now; a fade cut short takes its share of the time back.
  void want(bool on, double x, double y, std::int64_t now_us);
  // Brings what is drawn to `now_us` and adds to `changed` the parts of a window of w x h whose
  // dimming differs from what was drawn before. True while it still fades.
  bool step(std::int64_t now_us, int w, int h, cairo_region_t* changed);
  // Draws the dimming as last stepped over the clip of `cr`, replacing what is there.
  void paint(cairo_t* cr) const;
  double opacity() const { return drawn_; }

 private:
  double opacity_at(std::int64_t now_us) const;

  bool on_ = false;
  double x_ = 0, y_ = 0;                           // the hole wanted
  double from_ = 0;                                // the opacity the fade started from
  std::int64_t start_ = 0, span_ = 0;              // the fade's start and length
  double drawn_ = 0, drawn_x_ = 0, drawn_y_ = 0;  // what was last stepped to
};

}  // namespace wsp::gtk
