#include "shell/gtk/dimming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "marks.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

constexpr int kW = 600, kH = 400;

// The alpha of each pixel the dimming leaves on a window of kW x kH that held something opaque before.
struct Drawn {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  explicit Drawn(const Dimming& d) {
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    d.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Drawn() { cairo_surface_destroy(s); }
  int alpha(int x, int y) const { return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 3]; }
};

using Rects = std::vector<std::array<int, 4>>;  // x, y, width, height

// Whether a step to `now` reports as changed exactly the union of `want`.
::testing::AssertionResult step_changes(Dimming& d, std::int64_t now, const Rects& want) {
  cairo_region_t* got = cairo_region_create();
  cairo_region_t* expected = cairo_region_create();
  d.step(now, kW, kH, got);
  for (const auto& [x, y, w, h] : want) {
    const cairo_rectangle_int_t r{x, y, w, h};
    cairo_region_union_rectangle(expected, &r);
  }
  const bool same = cairo_region_equal(got, expected);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(got, &e);
  cairo_region_destroy(got);
  cairo_region_destroy(expected);
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "changed: " << cairo_region_num_rectangles(got) << " rectangles within " << e.x << "," << e.y
                                       << " " << e.width << "x" << e.height;
}

void step(Dimming& d, std::int64_t now) {
  cairo_region_t* r = cairo_region_create();
  d.step(now, kW, kH, r);
  cairo_region_destroy(r);
}

Dimming settled_at(double x, double y) {
  Dimming d;
  d.want(true, x, y, 0);
  step(d, kDimFadeUs);
  return d;
}

TEST(Dimming, ClearAroundTheHoleDarkeningEvenlyToFull) {
  const Dimming d = settled_at(300, 200);
  const Drawn px(d);
  const int full = static_cast<int>(std::lround(255 * kDimAlpha));
  struct Case {
    int dx, dy, alpha;
  };
  // Distances from the centre, along both axes and a diagonal; half way through the ramp is half dark.
  for (const Case& c : {Case{0, 0, 0}, Case{77, 0, 0}, Case{0, -77, 0}, Case{-55, 54, 0}, Case{104, 0, full / 2},
                        Case{0, 104, full / 2}, Case{130, 0, full}, Case{-92, -92, full}, Case{250, 0, full}}) {
    EXPECT_NEAR(px.alpha(300 + c.dx, 200 + c.dy), c.alpha, 2) << c.dx << "," << c.dy;
  }
  for (const auto& [x, y] : std::vector<std::array<int, 2>>{{0, 0}, {kW - 1, 0}, {0, kH - 1}, {kW - 1, kH - 1}}) {
    EXPECT_EQ(px.alpha(x, y), full) << "far corner " << x << "," << y;
  }
  EXPECT_EQ(Drawn(Dimming{}).alpha(300, 200), 0) << "never switched on: clear";
}

TEST(Dimming, FadesWithTheEaseCurve) {
  EXPECT_EQ(ease(0), 0);
  EXPECT_EQ(ease(1), 1);
  EXPECT_NEAR(ease(.25), .4094, 1e-3);
  EXPECT_NEAR(ease(.5), .8024, 1e-3);
  Dimming d;
  d.want(true, 100, 100, 1000);
  struct Case {
    std::int64_t at;
    double opacity;
    bool fading;
  };
  for (const Case& c : {Case{1000, 0, true}, Case{1000 + kDimFadeUs / 2, .8024, true}, Case{1000 + kDimFadeUs, 1, false},
                        Case{1000 + 2 * kDimFadeUs, 1, false}}) {
    cairo_region_t* r = cairo_region_create();
    EXPECT_EQ(d.step(c.at, kW, kH, r), c.fading) << c.at;
    EXPECT_NEAR(d.opacity(), c.opacity, 1e-3) << c.at;
    cairo_region_destroy(r);
  }
  // Off half way through fading out, on again: back up from there, in half the time.
  const std::int64_t t = 1000 + 2 * kDimFadeUs;
  d.want(false, 0, 0, t);
  step(d, t + kDimFadeUs / 2);
  const double low = d.opacity();
  EXPECT_NEAR(low, 1 - .8024, 1e-3);
  d.want(true, 100, 100, t + kDimFadeUs / 2);
  step(d, t + kDimFadeUs / 2 + 1);
  EXPECT_NEAR(d.opacity(), low, 1e-3);
  step(d, t + kDimFadeUs / 2 + static_cast<std::int64_t>(std::llround(kDimFadeUs * (1 - low))));
  EXPECT_EQ(d.opacity(), 1);
}

TEST(Dimming, RedrawsTheWholeWindowWhileFadingAndOnlyTheHolesAsItMoves) {
  const Rects all{{0, 0, kW, kH}};
  Dimming d;
  d.want(true, 300, 200, 0);
  EXPECT_TRUE(step_changes(d, 0, {})) << "nothing drawn yet at the fade's start";
  EXPECT_TRUE(step_changes(d, 1000, all));
  EXPECT_TRUE(step_changes(d, kDimFadeUs, all));
  EXPECT_TRUE(step_changes(d, kDimFadeUs + 1000, {})) << "at rest";
  // The hole moves: its old square and its new one, on the window or partly off it.
  d.want(true, 310.5, 200, kDimFadeUs + 2000);
  EXPECT_TRUE(step_changes(d, kDimFadeUs + 2000, {{170, 70, 260, 260}, {180, 70, 261, 260}}));
  d.want(true, 10, 10, kDimFadeUs + 3000);
  EXPECT_TRUE(step_changes(d, kDimFadeUs + 3000, {{180, 70, 261, 260}, {-120, -120, 260, 260}}));
  EXPECT_TRUE(step_changes(d, kDimFadeUs + 4000, {}));
  // Off: it fades out over the whole window, leaves it clear, and then a move draws nothing.
  d.want(false, 0, 0, kDimFadeUs + 5000);
  EXPECT_TRUE(step_changes(d, kDimFadeUs + 6000, all));
  EXPECT_TRUE(step_changes(d, 3 * kDimFadeUs, all));
  EXPECT_EQ(d.opacity(), 0);
  EXPECT_EQ(Drawn(d).alpha(0, 0), 0);
  EXPECT_EQ(Drawn(d).alpha(10, 10), 0);
  d.want(false, 50, 50, 3 * kDimFadeUs);
  EXPECT_TRUE(step_changes(d, 3 * kDimFadeUs + 1000, {}));
}

// A frame of 100 x 50 window pixels at `scale`, with the page's mark for (x, y, on) drawn at (mx, my)
// and, when `spoil` says so, one of its bytes changed.
struct Marked {
  cairo_surface_t* s;
  int scale;
  Marked(int sc, int mx, int my, double x, double y, bool on, int spoil = -1, std::uint32_t tag = kHoleMarkTag)
      : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100 * sc, 50 * sc)), scale(sc) {
    // (coordinate + 1024) * 8 in 19 bits: the low 16 as a word, the top 3 beside the flag for on.
    const auto code = [](double v) { return static_cast<int>(std::clamp<long>(std::lround((v + 1024) * 8), 0, (1 << 19) - 1)); };
    const int vx = code(x), vy = code(y);
    int b[6] = {(vx >> 8) & 255, vx & 255, (vy >> 8) & 255, vy & 255, (on ? 1 : 0) | (vx >> 16) << 1 | (vy >> 16) << 4, 0};
    b[5] = 0xa5 ^ b[0] ^ b[1] ^ b[2] ^ b[3] ^ b[4];
    if (spoil >= 0) b[spoil] ^= 0x10;
    const std::uint32_t px[3] = {tag, 0xff000000u | (b[0] << 16) | (b[1] << 8) | b[2], 0xff000000u | (b[3] << 16) | (b[4] << 8) | b[5]};
    paint_pixels(s, sc, mx, my, px, 3);
  }
  ~Marked() { cairo_surface_destroy(s); }
  std::optional<FoundMark> find(cairo_rectangle_int_t where) const {
    cairo_region_t* r = cairo_region_create_rectangle(&where);
    auto out = find_hole_mark(s, scale, r);
    cairo_region_destroy(r);
    return out;
  }
};

TEST(Dimming, TheMarkIsFoundWhereTheFrameChangedAndReadToAnEighthOfAPixelAcrossAnyXScreen) {
  const cairo_rectangle_int_t all{0, 0, 100, 50};
  for (int scale : {1, 2}) {
    auto found = Marked(scale, 10, 20, 50.125, -3.5, true).find({0, 16, 32, 16});
    ASSERT_TRUE(found) << scale;
    EXPECT_EQ(found->x, 10);
    EXPECT_EQ(found->y, 20);
    EXPECT_TRUE(found->mark.on);
    EXPECT_EQ(found->mark.x, 50.125);
    EXPECT_EQ(found->mark.y, -3.5);
  }
  auto off = Marked(1, 0, 0, -1024, -1024, false).find(all);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->mark.on);
  EXPECT_TRUE(Marked(1, 97, 49, 1, 1, true).find(all)) << "against the right edge";
  struct Case {
    const char* what;
    std::optional<FoundMark> got;
  };
  for (const EdgePlaces& e : kEdgePlaces) {
    for (int k : {0, 2}) {
      auto found = Marked(1, 10, 20, e.put[k], e.put[k + 1], true).find(all);
      ASSERT_TRUE(found) << e.what;
      EXPECT_TRUE(found->mark.on);
      EXPECT_EQ(found->mark.x, e.read[k]) << e.what;
      EXPECT_EQ(found->mark.y, e.read[k + 1]) << e.what;
    }
  }
  for (const Case& c : {Case{"outside what changed", Marked(1, 10, 20, 1, 1, true).find({12, 0, 88, 50})},
                        Case{"a byte changed", Marked(1, 10, 20, 1, 1, true, 1).find(all)},
                        Case{"the check byte changed", Marked(1, 10, 20, 1, 1, true, 5).find(all)},
                        Case{"flags spoilt", Marked(1, 10, 20, 1, 1, true, 4).find(all)},
                        Case{"another tag", Marked(1, 10, 20, 1, 1, true, -1, 0xff5aa53d).find(all)},
                        Case{"a see-through tag", Marked(1, 10, 20, 1, 1, true, -1, 0x805aa53c).find(all)},
                        Case{"nothing drawn", Marked(1, 0, 0, 1, 1, true, -1, 0).find({1, 1, 99, 49})}}) {
    EXPECT_FALSE(c.got) << c.what;
  }
}

}  // namespace
}  // namespace wsp::test
