#include "shell/gtk/carry.h"

#include <gtest/gtest.h>

#include <optional>

#include "marks.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

constexpr int kW = 300, kH = 200;

// A frame of kW x kH window pixels at `scale` holding one carry mark at (mx, my); byte `spoil` of it
// changed when it names one.
std::optional<FoundCarry> mark_found(const CarryMark& m, int scale, int mx, int my, int spoil = -1) {
  auto b = carry_mark_bytes(m);
  if (spoil >= 0) b[static_cast<std::size_t>(spoil)] ^= 0x04;
  return found_in_frame(find_carry_mark, kW, kH, scale, mx, my, kCarryMarkTag, b);
}

CarryMark carried_at(double x, double y) {
  CarryMark m;
  m.on = true;
  m.x = x;
  m.y = y;
  m.px = x + 30;
  m.py = y + 12.5;
  m.lerp = 0.24;
  m.box = {static_cast<int>(x) - 40, static_cast<int>(y) - 40, 81, 80};
  m.serial = 7;
  return m;
}

TEST(CarryMark, IsReadBackWholeAtEveryScaleAndRefusedWhenSpoilt) {
  CarryMark off;
  CarryMark far = carried_at(-12.5, 799.875);
  far.lerp = 1;
  far.serial = 255;
  for (const CarryMark& m : {carried_at(150, 90.25), far, off}) {
    for (int scale : {1, 2}) {
      auto f = mark_found(m, scale, 120, 9);
      ASSERT_TRUE(f) << scale;
      EXPECT_EQ(f->x, 120);
      EXPECT_EQ(f->y, 9);
      EXPECT_EQ(f->mark.on, m.on);
      EXPECT_EQ(f->mark.x, m.x);
      EXPECT_EQ(f->mark.y, m.y);
      EXPECT_EQ(f->mark.px, m.px);
      EXPECT_EQ(f->mark.py, m.py);
      EXPECT_NEAR(f->mark.lerp, m.lerp, 1 / 131070.0);
      EXPECT_EQ(f->mark.box.x, m.box.x);
      EXPECT_EQ(f->mark.box.y, m.box.y);
      EXPECT_EQ(f->mark.box.width, m.box.width);
      EXPECT_EQ(f->mark.box.height, m.box.height);
      EXPECT_EQ(f->mark.serial, m.serial);
    }
  }
  for (int spoil : {0, 4, 12, 17, 18, 20}) EXPECT_FALSE(mark_found(carried_at(150, 90), 1, 120, 9, spoil)) << spoil;
}

TEST(CarryMark, ItsPlacesReachAcrossAnyXScreen) {
  for (const EdgePlaces& e : kEdgePlaces) {
    CarryMark m = carried_at(0, 0);
    m.x = e.put[0];
    m.y = e.put[1];
    m.px = e.put[2];
    m.py = e.put[3];
    m.box = {32600, 30000, 81, 80};
    auto f = mark_found(m, 1, 120, 9);
    ASSERT_TRUE(f) << e.what;
    EXPECT_EQ(f->mark.x, e.read[0]) << e.what;
    EXPECT_EQ(f->mark.y, e.read[1]) << e.what;
    EXPECT_EQ(f->mark.px, e.read[2]) << e.what;
    EXPECT_EQ(f->mark.py, e.read[3]) << e.what;
    EXPECT_EQ(f->mark.box.x, 32600) << e.what;
    EXPECT_EQ(f->mark.box.y, 30000) << e.what;
    EXPECT_EQ(f->mark.serial, 7) << e.what;
    EXPECT_NEAR(f->mark.lerp, 0.24, 1 / 131070.0) << e.what;
  }
}

// The page's loop, frame by frame: the share of the way covered is 1 - (1 - lerp) * min(1, v / 8),
// v being how far the pointer moved since the last frame, per 16.7 ms frame (at most four counted).
TEST(Follow, LagsAsThePagesLoopDoes) {
  struct Case {
    const char* what;
    double from_px, to_x;  // the pointer's place at the last frame and now; the hotspot starts at 0
    std::int64_t after_us;
    double lerp, want_x;
    bool settled;
  };
  const Case cases[] = {
      {"a fast pointer: the full lag", 0, 100, 16700, 0.24, 24, false},
      {"a pointer at 4 px a frame: half of it", 96, 100, 16700, 0.24, 100 * (1 - 0.76 * 0.5), false},
      {"a still pointer: on it at once", 100, 100, 16700, 0.24, 100, true},
      {"after a pause, at most four frames count", 68, 100, 500000, 0.24, 100 * (1 - 0.76 * 1), false},
      {"a higher factor follows closer", 0, 100, 16700, 0.5, 50, false},
      {"within 0.3 px: onto the pointer", 0, 0.25, 16700, 0.24, 0.25, true},
  };
  for (const Case& c : cases) {
    Follow f{0, 0, c.from_px, 0, 1000000};
    EXPECT_EQ(follow_frame(f, c.to_x, 0, c.lerp, 1000000 + c.after_us), c.settled) << c.what;
    EXPECT_NEAR(f.x, c.want_x, 1e-9) << c.what;
    EXPECT_EQ(f.px, c.to_x) << c.what;
    EXPECT_EQ(f.at_us, 1000000 + c.after_us) << c.what;
  }
}

struct Changes {
  cairo_region_t* r = cairo_region_create();
  ~Changes() { cairo_region_destroy(r); }
  bool holds(int x, int y) const { return cairo_region_contains_point(r, x, y); }
  void clear() { cairo_region_subtract(r, r); }
};

TEST(Carry, ShiftsTheDrawnBoxByWholeDevicePixelsUntilThePointerIsReached) {
  for (int scale : {1, 2}) {
    Carry c;
    Changes ch;
    CarryMark m = carried_at(100, 100);
    m.px = 100;
    m.py = 100;
    c.want(m, 1000000, scale, ch.r);
    EXPECT_TRUE(c.on());
    EXPECT_TRUE(ch.holds(60, 60)) << "the page's box: no longer shown there";
    ch.clear();
    // The pointer jumped 33 px right: a full lag, 7.92 px.
    EXPECT_TRUE(c.pointer(133, 100));
    EXPECT_TRUE(c.step(1016700, ch.r));
    EXPECT_NEAR(c.follow().x, 107.92, 1e-9);
    EXPECT_EQ(c.dx(), 8);
    EXPECT_EQ(c.dy(), 0);
    EXPECT_TRUE(ch.holds(60, 60) && ch.holds(60 + 81 + 7, 100)) << "where it was shown and where it shows";
    ch.clear();
    c.pointer(133, 100);
    c.step(1033400, ch.r);  // still: onto the pointer
    EXPECT_EQ(c.follow().x, 133);
    EXPECT_EQ(c.dx(), 33);
    EXPECT_TRUE(c.settled());
    EXPECT_FALSE(c.step(1050100, ch.r)) << "settled: no frame until the pointer moves";
    EXPECT_FALSE(c.pointer(133, 100));
    EXPECT_TRUE(c.pointer(133.5, 100));
    c.step(1066800, ch.r);
    EXPECT_EQ(c.dx(), scale == 1 ? 34 : 33.5) << "whole device pixels";
    // Taken back: both places are drawn again, nothing carried.
    ch.clear();
    c.want(CarryMark{}, 1083500, scale, ch.r);
    EXPECT_FALSE(c.on());
    EXPECT_TRUE(ch.holds(60, 60) && ch.holds(60 + 80 + 33, 100));
  }
}

TEST(Carry, WhatThePageDrawsInsideItsBoxShowsShiftedToo) {
  Carry c;
  Changes ch;
  CarryMark m = carried_at(100, 100);
  m.px = 150;
  m.py = 100;
  c.want(m, 1000000, 1, ch.r);
  c.pointer(150, 100);
  c.step(1016700, ch.r);  // still since the page's frame: onto it
  ASSERT_EQ(c.dx(), 50);
  ch.clear();
  const cairo_rectangle_int_t drawn_r{55, 90, 20, 4};  // half of it outside the box, which starts at 60
  cairo_region_t* drawn = cairo_region_create_rectangle(&drawn_r);
  c.page_drew(drawn, ch.r);
  cairo_region_destroy(drawn);
  EXPECT_TRUE(ch.holds(110, 90) && ch.holds(124, 93));
  EXPECT_FALSE(ch.holds(108, 90)) << "what lies outside the box is not carried";
}

// Handed over at (100, 100) and followed one frame towards the pointer at (180, 100).
struct Carrying : ::testing::Test {
  const CarryMark m = carried_at(100, 100);
  Carry c;
  Changes ch;
  Carrying() {
    c.want(m, 1000000, 1, ch.r);
    c.pointer(180, 100);
    c.step(1016700, ch.r);
  }
};

TEST_F(Carrying, TheSameMarkReadAgainKeepsTheCursorWhereItShows) {
  const double x = c.follow().x, dx = c.dx();
  ASSERT_GT(dx, 0);
  ch.clear();
  c.want(m, 1025000, 1, ch.r);  // the page drew over its mark again, carrying all the while
  EXPECT_EQ(c.follow().x, x);
  EXPECT_EQ(c.dx(), dx);
  EXPECT_TRUE(cairo_region_is_empty(ch.r)) << "nothing moved";
  c.pointer(200, 100);
  c.step(1033400, ch.r);
  EXPECT_GT(c.follow().x, x) << "it follows on from there";
}

TEST_F(Carrying, AHiddenCursorStaysWhereItShowsUntilTheNextHandover) {
  const double x = c.follow().x;
  c.hold();
  EXPECT_FALSE(c.step(1033400, ch.r)) << "not on to the pointer's last place";
  EXPECT_FALSE(c.pointer(60, 100)) << "nor to where the pointer goes next";
  EXPECT_FALSE(c.step(1050100, ch.r));
  EXPECT_EQ(c.follow().x, x);
  CarryMark again = carried_at(60, 100);
  again.serial = 8;
  c.want(again, 1066800, 1, ch.r);
  EXPECT_TRUE(c.pointer(90, 100)) << "handed over again, it follows";
}

TEST_F(Carrying, ANewHandoverStartsFromItsOwnMark) {
  CarryMark again = carried_at(150, 120);
  again.serial = 8;
  c.want(again, 1033400, 1, ch.r);
  EXPECT_EQ(c.serial(), 8);
  EXPECT_EQ(c.dx(), 0);
  EXPECT_EQ(c.follow().x, 150);
  EXPECT_EQ(c.follow().px, again.px);
  EXPECT_FALSE(c.settled()) << "the next frame follows the pointer";
}

}  // namespace
}  // namespace wsp::test
