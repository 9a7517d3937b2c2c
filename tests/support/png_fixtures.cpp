#include "support/png_fixtures.h"

#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "base/base64.h"

namespace wsp::test {

namespace {

void on_write(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void on_flush(png_structp) {}
void on_error(png_structp, png_const_charp msg) { throw std::runtime_error(msg); }

std::uint32_t crc32_of(const unsigned char* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}

std::string write_png(const PngShape& shape, std::size_t text_bytes) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, on_write, on_flush);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.color_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<png_byte>(i), 128, static_cast<png_byte>(255 - i)};
    png_set_PLTE(png, info, palette, 1 << shape.bit_depth);
  }
  if (text_bytes > 0) {
    std::string filler(text_bytes, 'x');  // libpng copies it
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = filler.data();
    text.text_length = filler.size();
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  png_byte actl[8] = {0, 0, 0, 2, 0, 0, 0, 0};  // two frames, played forever
  if (shape.actl_before_data) png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), actl, sizeof actl);
  png_set_interlace_handling(png);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<png_byte>(i * 7);
  int passes = shape.interlaced ? 7 : 1;
  for (int p = 0; p < passes; ++p) {
    for (std::uint32_t y = 0; y < shape.height; ++y) png_write_row(png, row.data());
  }
  if (shape.actl_after_data) png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), actl, sizeof actl);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::string make_png(const PngShape& shape) {
  std::string png = write_png(shape, 0);
  if (shape.pad_to == 0) return png;
  // A tEXt chunk costs 12 bytes of frame and 8 of its key "Comment" with the separator.
  if (shape.pad_to < png.size() + 20) throw std::runtime_error("cannot pad a PNG to less than it holds");
  return write_png(shape, shape.pad_to - png.size() - 20);
}

std::string with_header_size(std::string png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), IHDR length (4) and type (4), then width and height; the CRC covers type and data.
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32_of(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  return png;
}

std::string png_base64(const PngShape& shape) { return encode_base64(make_png(shape)); }

Json valid_bundle() {
  return {{"skin",
           {{"formatVersion", 1},
            {"name", "Sample"},
            {"cursor", {{"hotspot", {4, 4}}, {"layers", {{{"asset", "assets/a.png"}}}}}}}},
          {"images", {{"assets/a.png", png_base64()}}}};
}

}  // namespace wsp::test
