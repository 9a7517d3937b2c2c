#include "shell/gtk/frame_changes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace wsp::test {
namespace {

using namespace wsp::gtk;

// A frame of w x h pixels held in memory, rows top first.
struct Picture {
  int w, h;
  std::vector<std::uint32_t> px;
  Picture(int width, int height, std::uint32_t fill = 0) : w(width), h(height), px(static_cast<std::size_t>(width * height), fill) {}
  std::uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
  FrameRows rows() const { return {reinterpret_cast<const unsigned char*>(px.data()), static_cast<std::size_t>(w) * 4, false}; }
  // The same picture as a GL read-back gives it: the bottom row first.
  Picture upside_down() const {
    Picture out(w, h);
    for (int y = 0; y < h; ++y) std::memcpy(&out.px[static_cast<std::size_t>(y * w)], &px[static_cast<std::size_t>((h - 1 - y) * w)], static_cast<std::size_t>(w) * 4);
    return out;
  }
};

struct Shown {
  cairo_surface_t* s;
  Shown(int w, int h) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)) {}
  ~Shown() { cairo_surface_destroy(s); }
  std::uint32_t at(int x, int y) const {
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    std::uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    return v;
  }
  bool same_as(Picture& p) const {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x)
        if (at(x, y) != p.at(x, y)) return false;
    return true;
  }
};

using Rects = std::vector<std::array<int, 4>>;  // x, y, width, height

Rects rects(cairo_region_t* r) {
  Rects out;
  for (int i = 0; i < cairo_region_num_rectangles(r); ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(r, i, &c);
    out.push_back({c.x, c.y, c.width, c.height});
  }
  cairo_region_destroy(r);
  return out;
}

TEST(FrameChanges, OnlyTheTilesThatDifferAreTakenAndReported) {
  // 200 x 50: seven tile columns (the last one 8 wide), four tile rows (the last one 2 high).
  Picture frame(200, 50);
  Shown shown(200, 50);
  EXPECT_EQ(rects(take_changes(frame.rows(), shown.s, 1, true)), (Rects{{0, 0, 200, 50}}));
  EXPECT_TRUE(rects(take_changes(frame.rows(), shown.s, 1, false)).empty()) << "nothing changed";

  frame.at(5, 5) = 0xff112233;      // tile (0, 0)
  frame.at(33, 20) = 0x80000000;    // tile (1, 1) and, beside it,
  frame.at(64, 31) = 0x02000000;    // tile (2, 1): one rectangle
  frame.at(130, 20) = 0x40404040;   // tile (4, 1), apart
  frame.at(199, 49) = 0xffffffff;   // the narrow, short corner tile (6, 3)
  auto got = rects(take_changes(frame.rows(), shown.s, 1, false));
  EXPECT_EQ(got, (Rects{
                     {0, 0, 32, 16}, {32, 16, 64, 16}, {128, 16, 32, 16}, {192, 48, 8, 2}}));
  EXPECT_TRUE(shown.same_as(frame));

  // Something that goes away is redrawn as the bare background, and taken away as well.
  frame.at(33, 20) = kRedrawnClear;
  EXPECT_EQ(rects(take_changes(frame.rows(), shown.s, 1, false)), (Rects{{32, 16, 32, 16}}));
  EXPECT_EQ(shown.at(33, 20), 0u);
}

// A frame holds only what was redrawn for it: a static box stays on screen while a dot elsewhere
// pulses, and a box redrawn as background goes.
TEST(FrameChanges, PixelsAFrameDidNotRedrawKeepWhatIsShown) {
  Picture first(100, 40, kRedrawnClear);
  for (int x = 10; x < 30; ++x) first.at(x, 5) = 0xff102030;  // the box
  first.at(90, 30) = 0x80808080;                             // the dot
  Shown shown(100, 40);
  (void)rects(take_changes(first.rows(), shown.s, 1, true));
  EXPECT_EQ(shown.at(0, 0), 0u) << "the background shows nothing";

  Picture pulse(100, 40);  // only the dot's tile redrawn
  for (int y = 16; y < 32; ++y)
    for (int x = 64; x < 96; ++x) pulse.at(x, y) = kRedrawnClear;
  pulse.at(90, 30) = 0xc0c0c0c0;
  EXPECT_EQ(rects(take_changes(pulse.rows(), shown.s, 1, false)), (Rects{{64, 16, 32, 16}}));
  EXPECT_EQ(shown.at(20, 5), 0xff102030u) << "the box stays";
  EXPECT_EQ(shown.at(90, 30), 0xc0c0c0c0u);

  Picture gone(100, 40);
  for (int x = 0; x < 40; ++x) gone.at(x, 5) = kRedrawnClear;
  EXPECT_EQ(rects(take_changes(gone.rows(), shown.s, 1, false)), (Rects{{0, 0, 32, 16}})) << "clear over clear is no change";
  EXPECT_EQ(shown.at(20, 5), 0u);
  EXPECT_EQ(shown.at(90, 30), 0xc0c0c0c0u);

  // A whole take keeps nothing.
  (void)rects(take_changes(Picture(100, 40).rows(), shown.s, 1, true));
  EXPECT_EQ(shown.at(90, 30), 0u);
}

// Many frames of scattered redrawn runs (new pixels, bare background, pixels redrawn as they were),
// runs of neighbouring tiles among them, upright and upside down: the picture shown is every
// redrawn pixel over what was shown before.
TEST(FrameChanges, ThePictureShownFollowsEveryFrame) {
  for (bool flipped : {false, true}) {
    Picture expected(301, 97);
    Shown shown(301, 97);
    (void)rects(take_changes(expected.rows(), shown.s, 1, true));
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
      Picture frame(301, 97);
      const int n = static_cast<int>(rng() % 40);
      for (int i = 0; i < n; ++i) {
        const int x = static_cast<int>(rng() % 301), y = static_cast<int>(rng() % 97);
        const int len = static_cast<int>(rng() % 90);
        const unsigned kind = rng() % 3;
        for (int k = x; k < std::min(301, x + len); ++k) {
          const std::uint32_t v = kind == 0 ? (rng() | 0x02000000) : kind == 1 ? 0u : expected.at(k, y);
          frame.at(k, y) = v == 0 ? kRedrawnClear : v;
          expected.at(k, y) = v;
        }
      }
      Picture given = flipped ? frame.upside_down() : frame;
      FrameRows rows = given.rows();
      rows.flipped = flipped;
      (void)rects(take_changes(rows, shown.s, 1, false));
      ASSERT_TRUE(shown.same_as(expected)) << "round " << round << (flipped ? " upside down" : "");
    }
  }
}

TEST(FrameChanges, RegionsAreInWindowCoordinatesOnScaledWindows) {
  Picture frame(100, 40);  // device pixels of a 50 x 20 window at scale 2
  Shown shown(100, 40);
  (void)rects(take_changes(frame.rows(), shown.s, 2, true));
  frame.at(97, 39) = 0xff000000;  // tile columns from 96, the last tile row from 32
  EXPECT_EQ(rects(take_changes(frame.rows(), shown.s, 2, false)), (Rects{{48, 16, 2, 4}}));
}

// Software rendering: an update is taken only within the area it redrew, and emptied there from the
// store it was laid into; what lies outside that area is neither taken nor emptied.
TEST(FrameChanges, AnUpdateIsTakenAndEmptiedWithinItsArea) {
  for (int scale : {1, 2}) {
    Shown store(100 * scale, 40 * scale), shown(100 * scale, 40 * scale);
    auto put = [&](int x, int y, std::uint32_t v) {
      cairo_surface_flush(store.s);
      std::memcpy(cairo_image_surface_get_data(store.s) + y * cairo_image_surface_get_stride(store.s) + x * 4, &v, 4);
      cairo_surface_mark_dirty(store.s);
    };
    auto rows = [&] {
      return FrameRows{cairo_image_surface_get_data(store.s), static_cast<std::size_t>(cairo_image_surface_get_stride(store.s)), false};
    };
    put(10 * scale, 5 * scale, 0xff102030);  // the update: a dot at (10, 5), window coordinates
    put(70 * scale, 30 * scale, 0xff405060);  // not part of it
    cairo_rectangle_int_t area{8, 4, 4, 3};
    cairo_region_t* region = cairo_region_create_rectangle(&area);
    EXPECT_EQ(rects(take_changes(rows(), shown.s, scale, false, region)), (Rects{{0, 0, 32 / scale, 16 / scale}}))
        << "scale " << scale;
    empty_pixels(store.s, scale, region);
    cairo_region_destroy(region);
    EXPECT_EQ(shown.at(10 * scale, 5 * scale), 0xff102030u);
    EXPECT_EQ(shown.at(70 * scale, 30 * scale), 0u) << "outside the area nothing is taken";
    EXPECT_EQ(store.at(10 * scale, 5 * scale), 0u) << "the store is emptied where the update was";
    EXPECT_EQ(store.at(70 * scale, 30 * scale), 0xff405060u) << "and only there";
    empty_pixels(store.s, scale, nullptr);
    EXPECT_EQ(store.at(70 * scale, 30 * scale), 0u);
  }
}

}  // namespace
}  // namespace wsp::test
