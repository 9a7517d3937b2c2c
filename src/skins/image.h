#pragma once
// The images of a skin: PNG data, 128 × 128, not animated, whose first frame decodes whole.

#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace wsp::skins {

inline constexpr std::size_t kPngMemoryLimit = 64u * 1024u * 1024u;

// Failures: the decoder's text ("limits are exceeded" when its memory limit is hit or the image's
// output would pass it), or "图片尺寸无效" for another size or an animation chunk before the image data.
Status check_skin_png(std::string_view bytes);

}  // namespace wsp::skins
