#include "shell/gtk/aids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "marks.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

constexpr int kW = 200, kH = 120;

// A frame of kW x kH window pixels at `scale` holding one aids mark at (mx, my), one of its 21 bytes
// changed when `spoil` names it.
std::optional<FoundAids> mark_found(const AidsMark& m, int scale, int mx, int my, int spoil = -1) {
  auto b = aids_mark_bytes(m);
  if (spoil >= 0) b[static_cast<std::size_t>(spoil)] ^= 0x08;
  return found_in_frame(find_aids_mark, kW, kH, scale, mx, my, kAidsMarkTag, b);
}

AidsMark brand_at(double x, double y) {
  AidsMark m;
  m.dot = true;
  m.halo = true;
  m.dot_x = x;
  m.dot_y = y;
  m.dot_rgb = {255, 138, 0};
  m.halo_x = x;
  m.halo_y = y;
  m.size = 48;
  m.halo_rgba = {255, 140, 0, 107};
  m.halo_opacity = 77 / 255.0;
  return m;
}

TEST(Aids, TheMarkIsReadBackWholeAtEveryScale) {
  AidsMark still = brand_at(-12.5, 799.875);
  still.still = true;
  still.dot = false;
  still.halo_x = 3000.25;
  still.size = 120.5;
  AidsMark bare;  // a pack with neither, off the display
  bare.dot_x = bare.dot_y = bare.halo_x = bare.halo_y = -1024;
  for (const AidsMark& m : {brand_at(50, 40), still, bare}) {
    for (int scale : {1, 2}) {
      auto f = mark_found(m, scale, 100, 7);
      ASSERT_TRUE(f) << scale;
      EXPECT_EQ(f->x, 100);
      EXPECT_EQ(f->y, 7);
      EXPECT_EQ(f->mark.dot, m.dot);
      EXPECT_EQ(f->mark.halo, m.halo);
      EXPECT_EQ(f->mark.still, m.still);
      EXPECT_EQ(f->mark.dot_x, m.dot_x);
      EXPECT_EQ(f->mark.dot_y, m.dot_y);
      EXPECT_EQ(f->mark.halo_x, m.halo_x);
      EXPECT_EQ(f->mark.halo_y, m.halo_y);
      EXPECT_EQ(f->mark.size, m.size);
      EXPECT_EQ(f->mark.dot_rgb, m.dot_rgb);
      EXPECT_EQ(f->mark.halo_rgba, m.halo_rgba);
      EXPECT_NEAR(f->mark.halo_opacity, m.halo_opacity, 1 / 510.0);
    }
  }
  EXPECT_TRUE(mark_found(bare, 1, kW - kAidsMarkWidth, kH - 1)) << "in the bottom right corner";
  for (int spoil : {0, 4, 13, 19, 20}) EXPECT_FALSE(mark_found(brand_at(50, 40), 1, 10, 10, spoil)) << "byte " << spoil;
}

TEST(Aids, TheMarksPlacesReachAcrossAnyXScreen) {
  for (const EdgePlaces& e : kEdgePlaces) {
    AidsMark m = brand_at(e.put[0], e.put[1]);
    m.halo_x = e.put[2];
    m.halo_y = e.put[3];
    auto f = mark_found(m, 1, 20, 30);
    ASSERT_TRUE(f) << e.what;
    EXPECT_EQ(f->mark.dot_x, e.read[0]) << e.what;
    EXPECT_EQ(f->mark.dot_y, e.read[1]) << e.what;
    EXPECT_EQ(f->mark.halo_x, e.read[2]) << e.what;
    EXPECT_EQ(f->mark.halo_y, e.read[3]) << e.what;
    EXPECT_TRUE(f->mark.dot && f->mark.halo && !f->mark.still) << e.what;
    EXPECT_EQ(f->mark.size, 48) << e.what;
    EXPECT_EQ(f->mark.halo_rgba, m.halo_rgba) << e.what;
  }
}

// What `a` draws under and over a frame of kW x kH: the premultiplied ARGB of a pixel.
struct Painted {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  explicit Painted(const Aids& a) {
    cairo_t* cr = cairo_create(s);
    a.paint_under(cr);
    a.paint_over(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Painted() { cairo_surface_destroy(s); }
  std::uint32_t at(int x, int y) const {
    std::uint32_t v;
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    return v;
  }
  int alpha(int x, int y) const { return static_cast<int>(at(x, y) >> 24); }
};

bool changes(Aids& a, std::int64_t now, cairo_rectangle_int_t* extents = nullptr) {
  cairo_region_t* r = cairo_region_create();
  a.step(now, 33000, r);
  const bool any = !cairo_region_is_empty(r);
  if (extents) cairo_region_get_extents(r, extents);
  cairo_region_destroy(r);
  return any;
}

TEST(Aids, TheDotAndHaloFadeInPulseAtTheirPaceAndFadeOut) {
  Aids a;
  EXPECT_FALSE(changes(a, 0)) << "nothing asked for";
  a.want(brand_at(100, 60), 1000);
  EXPECT_FALSE(changes(a, 1000)) << "nothing shows yet at the fade's start";
  cairo_rectangle_int_t e;
  ASSERT_TRUE(changes(a, 100000, &e));
  {
    const int half_way = Painted(a).alpha(100, 60);
    EXPECT_GT(half_way, 0);
    EXPECT_LT(half_way, 255);
  }
  // Faded in: the dot is its own colour, opaque, at the pointer; nothing far from it.
  ASSERT_TRUE(changes(a, 400000, &e));
  {
    const Painted px(a);
    EXPECT_EQ(px.at(100, 60), 0xffff8a00u);
    EXPECT_EQ(px.alpha(100 + 50, 60), 0);
    // Between the dot's glow and the halo's rim, only the halo: its colour, faint.
    const std::uint32_t halo = px.at(100 + 26, 60);
    EXPECT_GT(halo >> 24, 0u);
    EXPECT_LT(halo >> 24, 40u);
  }
  EXPECT_LE(e.x, 100 - 24);
  EXPECT_GE(e.x + e.width, 100 + 24);
  // The pulse alone is redrawn at its pace, not at every step, and says when it is due.
  EXPECT_FALSE(changes(a, 410000));
  {
    cairo_region_t* r = cairo_region_create();
    EXPECT_EQ(a.step(420000, 33000, r), 13000);
    cairo_region_destroy(r);
  }
  EXPECT_TRUE(changes(a, 433000));
  // A move redraws at once, old and new places.
  a.want(brand_at(140, 60), 440000);
  ASSERT_TRUE(changes(a, 440000, &e));
  EXPECT_LE(e.x, 100 - 24);
  EXPECT_GE(e.x + e.width, 140 + 24);
  // Hidden: the dot fades out as the still dot; then nothing is drawn and nothing more is asked for.
  AidsMark off = brand_at(140, 60);
  off.dot = false;
  off.halo_opacity = 0;
  a.want(off, 500000);
  EXPECT_TRUE(changes(a, 560000));
  EXPECT_GT(Painted(a).alpha(140, 60), 0);
  EXPECT_TRUE(changes(a, 800000));
  EXPECT_EQ(Painted(a).alpha(140, 60), 0);
  cairo_region_t* r = cairo_region_create();
  EXPECT_EQ(a.step(900000, 33000, r), -1);
  EXPECT_TRUE(cairo_region_is_empty(r));
  cairo_region_destroy(r);
}

// The pictures of `a` stepped to each of `times` (microseconds), pixel for pixel.
std::vector<std::vector<std::uint32_t>> pictures(Aids& a, std::initializer_list<std::int64_t> times) {
  std::vector<std::vector<std::uint32_t>> out;
  for (std::int64_t t : times) {
    changes(a, t);
    const Painted px(a);
    auto& p = out.emplace_back();
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) p.push_back(px.at(x, y));
  }
  return out;
}

// The window draws what the page's style sheet would: the dot and the halo pulse and fade with the
// sheet's timings, read from it when the program is built.
TEST(Aids, PulsesAndFadesAsTheStyleSheetTimesThem) {
  const auto us = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); };
  AidsMark dot = brand_at(100, 60);
  dot.halo = false;
  AidsMark halo = brand_at(100, 60);
  halo.dot = false;
  halo.halo_opacity = 1;
  struct Case {
    const char* what;
    AidsMark mark;
    std::int64_t fade_us, pulse_us;
    style::Ease fade;
  };
  for (const Case& c : {Case{"the dot", dot, style::kDotFadeUs, us(style::kDotPulse), style::kDotFadeEase},
                        Case{"the halo", halo, style::kHaloFadeUs, us(style::kHaloPulse), style::kHaloFadeEase}}) {
    {
      // Halfway through the fade in as far in as the sheet's curve says, and all the way in at its end
      // (still, so that only the fade changes what is drawn at the centre).
      Aids a;
      AidsMark m = c.mark;
      m.still = true;
      a.want(m, 0);
      changes(a, c.fade_us / 2);
      const int half = Painted(a).alpha(100, 60);
      changes(a, c.fade_us);
      const int full = Painted(a).alpha(100, 60);
      EXPECT_GT(full, 0) << c.what;
      EXPECT_NEAR(half, full * cubic_bezier(c.fade.x1, c.fade.y1, c.fade.x2, c.fade.y2, 0.5), 2.5) << c.what;
      EXPECT_FALSE(changes(a, c.fade_us + 1000)) << c.what << ": faded in";
    }
    // A pulse later the picture is the same; half a pulse later it is not.
    Aids a;
    a.want(c.mark, 0);
    const std::int64_t t = c.fade_us + 10000, p = c.pulse_us;
    const auto pics = pictures(a, {t, t + p / 2, t + p, t + 3 * p});
    EXPECT_TRUE(pics[0] != pics[1]) << c.what;
    EXPECT_TRUE(pics[0] == pics[2]) << c.what << ": a pulse later";
    EXPECT_TRUE(pics[0] == pics[3]) << c.what << ": three pulses later";
  }
}

TEST(Aids, InReducedMotionNothingIsRedrawnOnceFadedIn) {
  Aids a;
  AidsMark m = brand_at(100, 60);
  m.still = true;
  a.want(m, 0);
  EXPECT_TRUE(changes(a, 100000));
  cairo_region_t* r = cairo_region_create();
  EXPECT_EQ(a.step(400000, 33000, r), -1) << "faded in, nothing moves";
  cairo_region_destroy(r);
  EXPECT_FALSE(changes(a, 500000));
  const Painted px(a);
  EXPECT_EQ(px.at(100, 60), 0xffff8a00u);
  // The still dot's white ring, 2 px round it.
  const std::uint32_t ring = px.at(100 + 5, 60);
  EXPECT_GT(ring >> 24, 200u);
  EXPECT_GT(ring & 0xff, 180u) << "white, not the dot's orange";
}

}  // namespace
}  // namespace wsp::test
