// A skin's image: the PNG step and the same bytes through the image text (base64). Every chunk's check sum
// is made right before the check, so that changes reach past libpng's first test. Whatever the bytes, the
// answer is a message or a yes; a yes has a 128 x 128 header and no animation control before the image
// data; a wrong size is said only for such a header; the text form gives the same answer while it fits.
// The header is the first IHDR chunk before the image data: the decoder lets unknown ancillary chunks
// come before it.
#include <array>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "property.h"
#include "skins/image.h"
#include "skins/validate.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";

std::uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

std::uint32_t be32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

struct Chunks {
  std::uint32_t width = 0, height = 0;  // of the header
  bool header = false;
  bool animation_before_data = false;
};

// Walks the chunks, putting right each whole chunk's CRC; notes the header and an acTL before the first IDAT.
Chunks fix_chunks(std::string& png) {
  Chunks out;
  bool data_seen = false;
  std::size_t at = kSignature.size();
  while (at + 12 <= png.size()) {
    std::uint32_t length = be32(png, at);
    if (length > png.size() - at - 12) break;
    std::string_view type(png.data() + at + 4, 4);
    if (!out.header && !data_seen && type == "IHDR" && length == 13) {
      out.header = true;
      out.width = be32(png, at + 8);
      out.height = be32(png, at + 12);
    }
    if (type == "IDAT") data_seen = true;
    if (type == "acTL" && !data_seen) out.animation_before_data = true;
    std::uint32_t crc = crc32(std::string_view(png.data() + at + 4, length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string png(wsp::fuzz::as_text(data, size));
  Chunks chunks;
  if (png.rfind(kSignature, 0) == 0) chunks = fix_chunks(png);

  Status st = skins::check_skin_png(png);
  if (st) {
    WSP_PROPERTY(chunks.header && chunks.width == 128 && chunks.height == 128 && !chunks.animation_before_data,
                 printable(png));
  } else {
    WSP_PROPERTY(!st.error().message.empty(), printable(png));
    if (st.error().message == "图片尺寸无效") {
      WSP_PROPERTY(chunks.header && (chunks.width != 128 || chunks.height != 128 || chunks.animation_before_data),
                   printable(png));
    }
  }

  std::string text = encode_base64(png);
  Status as_text = skins::check_skin_image_text(text);
  if (text.size() > skins::kMaxImageText) {
    WSP_PROPERTY(!as_text && as_text.error().message == "图片过大", printable(png));
  } else {
    WSP_PROPERTY(as_text.has_value() == st.has_value(), printable(png));
    if (!st) WSP_PROPERTY(as_text.error().message == st.error().message, printable(png));
  }
  return 0;
}
