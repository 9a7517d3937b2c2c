/*
 * Installs a version into the self-updating layout, which is derived from the running program's
 * path. Under an flock on the versions folder it makes a staging folder, then fetches, checks and
 * unpacks the package there. It then moves the new version into versions/<version> and swaps the
 * current link with one rename. Fd closes a descriptor when it leaves scope. The Cleanup object
 * removes the staging folder on every return, so after a successful move only the downloaded
 * package is deleted with it. The package is checked before unpack_package sees it, and flushed
 * before the rename makes it visible.
 */
#include "updater/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/os_error.h"
#include "updater/package.h"

namespace wsp::updater {

namespace fs = std::filesystem;

namespace {

// errno is read when the call is made, so a caller that runs other system calls first must pass
// the saved value, as swap_current does.
Unexpected io(const std::string& what, int err = errno) {
  return fail(what + ": " + os_error_text(err), ErrorKind::Io);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Status sync_folder(const fs::path& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return io("cannot flush " + dir.string());
  return ok();
}

// Allows only digits, letters, '.', '-' and '+', and rejects "." and "..". As a result,
// versions/<version> names one entry directly inside the versions folder.
bool safe_version_name(const std::string& v) {
  if (v.empty() || v == "." || v == "..") return false;
  for (char c : v) {
    bool okc = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!okc) return false;
  }
  return true;
}

constexpr const char* kStagingPrefix = ".staging-";

// Leftovers of an install that did not finish (the process ended half way); only called under the lock.
void remove_stale_staging(const fs::path& versions) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(versions, ec)) {
    if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0) fs::remove_all(entry.path(), ec);
  }
}

// Makes a new link under a name unique to this process, then renames it over current. rename
// replaces the old link in one step, so current is never missing. Flushing root keeps the swap
// after a crash.
Status swap_current(const InstallLayout& layout, const std::string& version) {
  fs::path tmp = layout.root / (".current-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove(tmp, ec);
  if (::symlink(("versions/" + version).c_str(), tmp.c_str()) != 0) return io("cannot make the link " + tmp.string());
  if (::rename(tmp.c_str(), layout.current.c_str()) != 0) {
    int err = errno;
    fs::remove(tmp, ec);
    return io("cannot swap " + layout.current.string(), err);
  }
  return sync_folder(layout.root);
}

}  // namespace

Result<InstallLayout> install_layout_of(const fs::path& program) {
  fs::path version_dir = program.parent_path();
  fs::path versions = version_dir.parent_path();
  InstallLayout l;
  l.root = versions.parent_path();
  l.versions = versions;
  l.current = l.root / "current";
  l.program_name = program.filename().string();
  l.launcher = l.root / "bin" / l.program_name;
  std::error_code ec;
  // Example: /opt/w/versions/1.2.0/wisplet gives root /opt/w, current /opt/w/current and launcher
  // /opt/w/bin/wisplet. A build tree fails because the grandparent folder is not named versions or
  // current is not a link.
  if (versions.filename() != "versions" || l.root.empty() || !fs::is_symlink(l.current, ec)) {
    return fail("this copy of Wisplet is not installed where it can update itself (" + program.string() + ")",
                ErrorKind::Unavailable);
  }
  return l;
}

fs::path launcher_of(const fs::path& program) {
  auto layout = install_layout_of(program);
  std::error_code ec;
  if (layout && fs::exists(layout->launcher, ec)) return layout->launcher;
  return program;
}

Status install_version(const InstallLayout& layout, const std::string& version, const FetchPackage& fetch,
                       const CheckPackage& check) {
  if (!safe_version_name(version)) return fail("not a version to install: " + version, ErrorKind::InvalidData);

  Fd lock(::open(layout.versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.get() < 0) return io("cannot open " + layout.versions.string());
  // Only EINTR, from a signal, retries the lock. The lock holds until lock's descriptor closes on
  // return.
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return io("cannot lock " + layout.versions.string());
  }
  // While this process holds the lock, no other install of this layout can be staging, so any
  // staging folder found here was left by a process that ended.
  remove_stale_staging(layout.versions);

  fs::path target = layout.versions / version;
  std::error_code ec;
  // An existing folder counts as installed and is only swapped to. symlink_status keeps a link
  // named like the version from counting as a folder.
  if (fs::is_directory(fs::symlink_status(target, ec))) return swap_current(layout, version);

  // mkdtemp replaces the XXXXXX inside tmpl itself, so tmpl holds the created name afterwards.
  std::string tmpl = (layout.versions / (std::string(kStagingPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data())) return io("cannot make a staging folder in " + layout.versions.string());
  fs::path staging = tmpl;
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{staging};

  fs::path download = staging / "package";
  // O_EXCL with mode 0600 creates a new file that only this user can read. The same descriptor
  // goes to fetch, check and unpack; check and unpack seek back to its start themselves.
  Fd pkg(::open(download.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (pkg.get() < 0) return io("cannot store the package in " + staging.string());
  if (auto st = fetch(pkg.get()); !st) return st;
  if (auto st = check(pkg.get()); !st) return st;
  if (auto st = unpack_package(pkg.get(), staging, version, UnpackLimits{}); !st) return st;

  fs::path program = staging / version / layout.program_name;
  struct stat st {};
  // lstat does not follow links, so the program must be a real regular file with the owner's
  // execute bit set.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) {
    return fail("the package holds no program " + version + "/" + layout.program_name, ErrorKind::InvalidData);
  }
  Fd staged(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs flushes the whole file system that holds staging before the rename. The new version is
  // therefore on disk before it appears under its name.
  if (staged.get() < 0 || ::syncfs(staged.get()) != 0) return io("cannot flush " + staging.string());
  // RENAME_NOREPLACE fails rather than overwrite a versions/<version> folder that appeared in the
  // meantime.
  if (::renameat2(AT_FDCWD, (staging / version).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return io("cannot move the new version into " + target.string());
  }
  if (auto s = sync_folder(layout.versions); !s) return s;
  return swap_current(layout, version);
}

}  // namespace wsp::updater
