/*
 * Opens libarchive on the first call, through a static initializer run once per process, and fills
 * a static table with each listed function. A failure to open is kept and returned to every later
 * caller.
 */
#include "updater/archive_library.h"

namespace wsp::updater {

const Result<const ArchiveLibrary*>& archive_library() {
  static const Result<const ArchiveLibrary*> lib = []() -> Result<const ArchiveLibrary*> {
    static constexpr const char* names[] = {WSP_ARCHIVE_FUNCTIONS(WSP_LIBRARY_NAME)};
    auto found = open_library("libarchive.so.13", names);
    if (!found) return fail("packages cannot be unpacked: " + found.error().message, ErrorKind::Unavailable);
    static ArchiveLibrary table;
    std::size_t i = 0;
    WSP_ARCHIVE_FUNCTIONS(WSP_LIBRARY_FILL)
    return &table;
  }();
  return lib;
}

}  // namespace wsp::updater
