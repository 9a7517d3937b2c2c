#include "shell/gtk/aids.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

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
