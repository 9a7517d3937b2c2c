#pragma once
// libarchive, opened when a package is first unpacked (see base/shared_library.h): its types and
// constants come from its headers, its functions only from this table.

#include <archive.h>
#include <archive_entry.h>

#include "base/result.h"
#include "base/shared_library.h"

namespace wsp::updater {

#define WSP_ARCHIVE_FUNCTIONS(X)                                                                            \
  X(archive_, read_new) X(archive_, read_free) X(archive_, write_disk_new) X(archive_, write_free)          \
  X(archive_, read_support_format_tar) X(archive_, read_support_filter_gzip)                               \
  X(archive_, read_support_filter_xz) X(archive_, write_disk_set_options) X(archive_, read_open_fd)         \
  X(archive_, error_string) X(archive_, read_next_header) X(archive_, read_data_block)                     \
  X(archive_, write_header) X(archive_, write_data_block) X(archive_, write_finish_entry)                  \
  X(archive_, write_close) X(archive_, entry_pathname) X(archive_, entry_hardlink) X(archive_, entry_symlink) \
  X(archive_, entry_filetype) X(archive_, entry_size) X(archive_, entry_perm) X(archive_, entry_set_perm)   \
  X(archive_, entry_copy_hardlink) X(archive_, entry_copy_pathname)

struct ArchiveLibrary {
  WSP_ARCHIVE_FUNCTIONS(WSP_LIBRARY_SLOT)
};

// Loaded once, from any thread.
const Result<const ArchiveLibrary*>& archive_library();

}  // namespace wsp::updater
