#include "skins/image.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace wsp::skins {

namespace {

constexpr std::uint32_t kSide = 128;
constexpr std::size_t kReadBuffer = 32 * 1024;

// Everything the callbacks of libpng touch: plain data only, since its errors leave by longjmp.
struct Decode {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  std::size_t allocated = 0;  // bytes held by the decoder now
  bool over_limit = false;
  bool animated = false;
  char message[256] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep pixels = nullptr;
  png_bytepp rows = nullptr;
};

void on_error(png_structp png, png_const_charp msg) {
  auto* d = static_cast<Decode*>(png_get_error_ptr(png));
  if (d->message[0] == '\0') std::snprintf(d->message, sizeof d->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t n) {
  auto* d = static_cast<Decode*>(png_get_io_ptr(png));
  if (n > d->size - d->at) png_error(png, "unexpected end of file");
  std::memcpy(out, d->data + d->at, n);
  d->at += n;
}

// Counts what the decoder holds; allocations past the limit fail.
png_voidp on_malloc(png_structp png, png_alloc_size_t n) {
  auto* d = static_cast<Decode*>(png_get_mem_ptr(png));
  if (n > kPngMemoryLimit || d->allocated > kPngMemoryLimit - n) {
    d->over_limit = true;
    return nullptr;
  }
  auto* block = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!block) return nullptr;
  *block = n;
  d->allocated += n;
  return reinterpret_cast<unsigned char*>(block) + sizeof(std::max_align_t);
}

void on_free(png_structp png, png_voidp p) {
  if (!p) return;
  auto* d = static_cast<Decode*>(png_get_mem_ptr(png));
  auto* block = reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(p) - sizeof(std::max_align_t));
  d->allocated -= *block;
  std::free(block);
}

// Chunks libpng does not know: an animation control chunk marks an animated PNG.
int on_unknown_chunk(png_structp png, png_unknown_chunkp chunk) {
  auto* d = static_cast<Decode*>(png_get_user_chunk_ptr(png));
  if (std::memcmp(chunk->name, "acTL", 4) == 0) d->animated = true;
  return 1;  // handled: nothing is kept
}

enum class Outcome { Ok, Failed, WrongSize, TooLarge };

void release(Decode& d) {
  if (d.pixels) png_free(d.png, d.pixels);
  if (d.rows) png_free(d.png, d.rows);
  d.pixels = nullptr;
  d.rows = nullptr;
  png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
}

// No object with a destructor lives in this frame, and what changes after setjmp lives in `d`: libpng's
// errors longjmp back into it.
Outcome decode(Decode& d) {
  d.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning, &d, on_malloc, on_free);
  if (!d.png) {
    std::snprintf(d.message, sizeof d.message, "%s", "out of memory");
    return Outcome::Failed;
  }
  d.info = png_create_info_struct(d.png);
  if (setjmp(png_jmpbuf(d.png))) {
    release(d);
    return Outcome::Failed;
  }
  if (!d.info) png_error(d.png, "out of memory");
  png_set_read_fn(d.png, &d, on_read);
  png_set_read_user_chunk_fn(d.png, &d, on_unknown_chunk);
  // Sizes are this check's business, not libpng's default limits; text and colour profiles are not
  // decompressed at all (a small file must not inflate into a large one).
  png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_cache_max(d.png, 0);
  png_set_chunk_malloc_max(d.png, kPngMemoryLimit);
  static const png_byte kSkipped[] = {'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 't', 'E', 'X', 't', '\0',
                                      'z', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0'};
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 5);
  png_set_compression_buffer_size(d.png, kReadBuffer);
  png_read_info(d.png, d.info);

  png_uint_32 w = png_get_image_width(d.png, d.info);
  png_uint_32 h = png_get_image_height(d.png, d.info);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  std::size_t rowbytes = png_get_rowbytes(d.png, d.info);
  Outcome result = Outcome::Ok;
  if (h != 0 && rowbytes > kPngMemoryLimit / h) {
    result = Outcome::TooLarge;
  } else if (w != kSide || h != kSide || d.animated) {
    result = Outcome::WrongSize;
  } else {
    // The first frame, decoded whole into a buffer of the decoder's output size.
    d.pixels = static_cast<png_bytep>(png_malloc(d.png, rowbytes * h));
    d.rows = static_cast<png_bytepp>(png_malloc(d.png, sizeof(png_bytep) * h));
    for (png_uint_32 y = 0; y < h; ++y) d.rows[y] = d.pixels + y * rowbytes;
    png_read_image(d.png, d.rows);
  }
  release(d);
  return result;
}

}  // namespace

Status check_skin_png(std::string_view bytes) {
  Decode d;
  d.data = reinterpret_cast<const unsigned char*>(bytes.data());
  d.size = bytes.size();
  switch (decode(d)) {
    case Outcome::Ok:
      return ok();
    case Outcome::WrongSize:
      return fail("图片尺寸无效", ErrorKind::InvalidData);
    case Outcome::TooLarge:
      return fail("limits are exceeded", ErrorKind::InvalidData);
    case Outcome::Failed:
      break;
  }
  return fail(d.over_limit ? std::string("limits are exceeded") : std::string(d.message), ErrorKind::InvalidData);
}

}  // namespace wsp::skins
