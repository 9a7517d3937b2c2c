/*
 * Unpacks a tar package, gzip or xz, into a folder with libarchive, refusing any member that could
 * land outside one top-level folder. Each member's path and each hard link's target go through
 * member_path. Symbolic links go through link_stays_inside, and are checked again through
 * canonical paths once everything is on disk. File types other than regular files, folders and
 * links are refused. UnpackLimits caps the member count and the declared bytes. The disk writer
 * also gets libarchive's own symlink, dot-dot and no-overwrite options.
 */
#include "updater/package.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/os_error.h"
#include "updater/archive_library.h"

namespace wsp::updater {

namespace {

Unexpected refuse(const std::string& what) { return fail("the package " + what, ErrorKind::InvalidData); }

// Empty parts and "." are dropped, so "a//./b/" gives "a" and "b". ".." is kept for the callers to
// judge.
std::vector<std::string_view> parts_of(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

std::string join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

using ReadArchive = std::unique_ptr<archive, decltype(ArchiveLibrary::read_free)>;
using DiskWriter = std::unique_ptr<archive, decltype(ArchiveLibrary::write_free)>;

}  // namespace

// Example: "./v1/bin/x" with top "v1" gives "v1/bin/x". "v1/../x", "/v1/x" and "v2/x" all fail.
Result<std::string> member_path(std::string_view name, std::string_view top) {
  std::string shown(name);
  if (name.empty()) return refuse("holds a member without a name");
  if (name.find('\0') != std::string_view::npos) return refuse("holds a member name with a NUL byte");
  if (name.front() == '/') return refuse("holds a member with an absolute path: " + shown);
  auto parts = parts_of(name);
  for (auto p : parts) {
    if (p == "..") return refuse("holds a member that climbs out with \"..\": " + shown);
  }
  if (parts.empty() || parts.front() != top) return refuse("holds a member outside its folder " + std::string(top) + ": " + shown);
  return join(parts);
}

// Resolves the target by its path text, starting from the link's folder. Example: at "v1/a/l" the
// target "../b" leaves v1/b. The target "../../x" would have to remove v1 itself, so it fails.
bool link_stays_inside(std::string_view at, std::string_view target, std::string_view top) {
  if (target.empty() || target.front() == '/') return false;
  auto where = parts_of(at);
  if (where.empty() || where.front() != top) return false;
  where.pop_back();  // the link's own folder
  for (auto p : parts_of(target)) {
    if (p == "..") {
      if (where.size() <= 1) return false;
      where.pop_back();
    } else {
      where.push_back(p);
    }
  }
  return !where.empty();
}

Status unpack_package(int fd, const std::filesystem::path& into, std::string_view top, const UnpackLimits& limits) {
  const auto& loaded = archive_library();
  if (!loaded) return fail(loaded.error());
  const ArchiveLibrary& lib = **loaded;
  if (::lseek(fd, 0, SEEK_SET) != 0) return fail("cannot read the package: " + os_error_text(errno), ErrorKind::Io);
  ReadArchive in(lib.read_new(), lib.read_free);
  DiskWriter out(lib.write_disk_new(), lib.write_free);
  if (!in || !out) return fail("out of memory");
  // Built-in decompressors only (a missing one would mean running an outside program).
  if (lib.read_support_format_tar(in.get()) != ARCHIVE_OK ||
      lib.read_support_filter_gzip(in.get()) != ARCHIVE_OK ||
      lib.read_support_filter_xz(in.get()) != ARCHIVE_OK) {
    return fail("the archive library cannot read gzip and xz by itself");
  }
  lib.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (lib.read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK) {
    return refuse(std::string("does not read: ") + lib.error_string(in.get()));
  }

  std::uint64_t members = 0, bytes = 0;
  bool saw_top = false;
  std::vector<std::string> links;
  for (;;) {
    archive_entry* e = nullptr;
    int rc = lib.read_next_header(in.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      const char* why = lib.error_string(in.get());
      return refuse(std::string("does not read: ") + (why ? why : "damaged archive"));
    }
    // Counted before the member is judged, so the limit applies to every header read.
    if (++members > limits.max_members) return refuse("has more than " + std::to_string(limits.max_members) + " members");
    const char* raw = lib.entry_pathname(e);
    auto rel = member_path(raw ? raw : "", top);
    if (!rel) return fail(rel.error());

    const char* hardlink = lib.entry_hardlink(e);
    auto type = lib.entry_filetype(e);
    if (hardlink) {
      auto target = member_path(hardlink, top);
      if (!target) return refuse("holds a hard link out of its folder: " + *rel + " -> " + hardlink);
      // The target is rewritten to its place under into, just as the member's own path is
      // rewritten below.
      lib.entry_copy_hardlink(e, (into / *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = lib.entry_symlink(e);
      if (!target || !link_stays_inside(*rel, target, top)) {
        return refuse("holds a link that leads out of its folder: " + *rel + " -> " + (target ? target : ""));
      }
      // Kept for the canonical-path check after unpacking, when links to other links can be
      // followed on disk.
      links.push_back(*rel);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refuse("holds a device file, FIFO or socket: " + *rel);
    }
    if (*rel == top) {
      if (type != AE_IFDIR || hardlink) return refuse("folder " + std::string(top) + " is not a folder");
      saw_top = true;
    }
    // Only declared sizes are summed. Entries with no data add nothing.
    if (lib.entry_size(e) > 0) {
      bytes += static_cast<std::uint64_t>(lib.entry_size(e));
      if (bytes > limits.max_bytes) return refuse("unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
    }
    // Masking to 0777 drops the setuid, setgid and sticky bits before ARCHIVE_EXTRACT_PERM applies
    // the mode.
    lib.entry_set_perm(e, lib.entry_perm(e) & 0777);
    // The path is moved under into only after every check has used the archive's own name.
    lib.entry_copy_pathname(e, (into / *rel).c_str());

    if (lib.write_header(out.get(), e) != ARCHIVE_OK) {
      return fail("cannot unpack " + *rel + ": " + lib.error_string(out.get()), ErrorKind::Io);
    }
    // Hard links and other non-regular entries have no data to copy. A regular file's blocks are
    // written at the offsets the reader reports.
    if (type == AE_IFREG && !hardlink) {
      const void* buf = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        int r = lib.read_data_block(in.get(), &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) return refuse("does not read: " + std::string(lib.error_string(in.get())));
        if (lib.write_data_block(out.get(), buf, size, offset) != ARCHIVE_OK) {
          return fail("cannot unpack " + *rel + ": " + lib.error_string(out.get()), ErrorKind::Io);
        }
      }
    }
    if (lib.write_finish_entry(out.get()) != ARCHIVE_OK) {
      return fail("cannot unpack " + *rel + ": " + lib.error_string(out.get()), ErrorKind::Io);
    }
  }
  if (lib.write_close(out.get()) != ARCHIVE_OK) {
    return fail(std::string("cannot unpack: ") + lib.error_string(out.get()), ErrorKind::Io);
  }
  // Checked after all members, because the top folder need not be the first member.
  if (!saw_top) return refuse("has no folder " + std::string(top));

  // Read as written each link stayed inside; followed through the others, it must too.
  std::error_code ec;
  auto root = std::filesystem::canonical(into / top, ec);
  if (ec) return fail("cannot read the unpacked package: " + ec.message(), ErrorKind::Io);
  for (const auto& link : links) {
    auto real = std::filesystem::canonical(into / link, ec);
    // real must begin with every component of root, and mismatch returns root.end() only in that
    // case. A link that canonical cannot resolve sets ec and fails as well.
    auto [end, _] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (ec || end != root.end()) return refuse("holds a link that leads out of its folder: " + link);
  }
  return ok();
}

}  // namespace wsp::updater
