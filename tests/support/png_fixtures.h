#pragma once
// Real PNG files made with libpng for the image checks, and skin bundles around them.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"

namespace wsp::test {

struct PngShape {
  std::uint32_t width = 128;
  std::uint32_t height = 128;
  int color_type = 6;  // PNG_COLOR_TYPE_RGBA
  int bit_depth = 8;
  bool interlaced = false;
  bool actl_before_data = false;  // an animation control chunk before the image data
  bool actl_after_data = false;
  std::size_t pad_to = 0;  // when set, a text chunk before the image data makes the file this long
};

std::string make_png(const PngShape& shape = {});
std::string png_base64(const PngShape& shape = {});

// The file with the width and height of its header replaced (and the header's CRC made right).
std::string with_header_size(std::string png, std::uint32_t width, std::uint32_t height);

// A bundle that passes every check: one layer on "assets/a.png".
Json valid_bundle();

}  // namespace wsp::test
