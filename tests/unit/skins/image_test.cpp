#include "skins/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include "support/png_fixtures.h"

namespace wsp::test {
namespace {

std::string check(const std::string& bytes) {
  Status st = skins::check_skin_png(bytes);
  return st ? std::string("ok") : st.error().message;
}

TEST(SkinPng, AnyColourTypeDepthOrInterlacingOf128By128Passes) {
  PngShape shapes[] = {
      {},
      {.color_type = PNG_COLOR_TYPE_GRAY, .bit_depth = 1},
      {.color_type = PNG_COLOR_TYPE_PALETTE, .bit_depth = 4},
      {.color_type = PNG_COLOR_TYPE_RGB_ALPHA, .bit_depth = 16},
      {.interlaced = true},
      {.actl_after_data = true},  // only a chunk before the image data marks an animation
  };
  for (const auto& s : shapes) EXPECT_EQ(check(make_png(s)), "ok") << s.color_type << " " << s.bit_depth;
}

TEST(SkinPng, OtherSizesAndAnimationsAreTheWrongSize) {
  for (const PngShape& s : {PngShape{64, 64}, PngShape{128, 127}, PngShape{129, 128}, PngShape{.actl_before_data = true}}) {
    EXPECT_EQ(check(make_png(s)), "图片尺寸无效") << s.width << "x" << s.height;
  }
}

TEST(SkinPng, BrokenDataFailsWithTheDecodersText) {
  std::string good = make_png();
  std::string bad_crc = good;
  bad_crc[20] ^= 1;  // inside the header, so its CRC no longer holds
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"nothing", "", "unexpected end of file"},
      {"not a PNG", "GIF89a and some more bytes", "Not a PNG file"},
      {"cut in the header", good.substr(0, 20), "unexpected end of file"},
      {"cut in the image data", good.substr(0, good.size() - 40), "unexpected end of file"},
      {"a header CRC that does not hold", bad_crc, "CRC error"},
      // The decoded size would pass the memory limit long before the size check could say no.
      {"a huge header", with_header_size(good, 100000, 100000), "limits are exceeded"},
      {"a very wide header", with_header_size(good, 0x7FFFFFFF, 1), "limits are exceeded"},
  };
  for (const auto& c : cases) {
    std::string got = check(c.bytes);
    EXPECT_NE(got.find(c.says), std::string::npos) << c.what << ": " << got;
  }
  // A large header that still fits the limit is only the wrong size.
  EXPECT_EQ(check(with_header_size(good, 2000, 2000)), "图片尺寸无效");
}

}  // namespace
}  // namespace wsp::test
