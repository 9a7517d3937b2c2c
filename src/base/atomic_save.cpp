#include "base/atomic_save.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace wsp {

namespace {

thread_local int t_fault_step = 0;
thread_local int t_fault_err = 0;

bool faulted(int step) {
  if (t_fault_step == step) {
    errno = t_fault_err;
    return true;
  }
  return false;
}

void sync_dir(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

Status sync_dir_checked(const std::filesystem::path& dir) {
  if (faulted(82)) return fail(os_error_text(errno), ErrorKind::Io);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno), ErrorKind::Io);
  int rc;
  while ((rc = ::fsync(fd)) < 0 && errno == EINTR) {
  }
  int e = errno;
  ::close(fd);
  if (rc < 0) return fail(os_error_text(e), ErrorKind::Io);
  return ok();
}

void remove_temp(const std::filesystem::path& tmp, const std::filesystem::path& dir) {
  ::unlink(tmp.c_str());
  sync_dir(dir);
}

}  // namespace

Status write_atomic(const std::filesystem::path& path, const std::function<Result<std::string>()>& encode) {
  std::filesystem::path dir = path.parent_path();
  if (dir.empty() || !path.has_filename()) return fail("保存位置无效");
  {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // 0777 before the umask
    if (ec) return fail("无法创建设置目录：" + os_error_text(ec.value()), ErrorKind::Io);
  }
  auto bytes = encode();
  if (!bytes) return fail("无法保存设置：" + bytes.error().message, bytes.error().kind);

  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::filesystem::path tmp;
  int fd = -1;
  for (;;) {
    std::string suffix;
    for (int k = 0; k < 6; ++k) suffix += kChars[randombytes_uniform(62)];
    tmp = dir / ("." + path.filename().string() + "." + suffix);
    if (faulted(5)) return fail("无法写入设置：" + os_error_text(errno), ErrorKind::Io);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    if (errno == EEXIST) continue;
    if (errno == EINTR) continue;
    return fail("无法写入设置：" + os_error_text(errno), ErrorKind::Io);
  }

  int rc;
  while ((rc = faulted(6) ? -1 : ::fchmod(fd, 0600)) < 0 && errno == EINTR) {
  }
  if (rc < 0) {
    int e = errno;
    ::close(fd);
    remove_temp(tmp, dir);
    return fail("无法设置文件权限：" + os_error_text(e), ErrorKind::Io);
  }

  const std::string& data = *bytes;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = faulted(7) ? -1 : ::write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n == 0 ? EIO : errno;
      ::close(fd);
      remove_temp(tmp, dir);
      return fail("无法保存设置：" + (n == 0 ? std::string("failed to write whole buffer") : os_error_text(e)), ErrorKind::Io);
    }
    off += static_cast<std::size_t>(n);
  }

  while ((rc = faulted(8) ? -1 : ::fsync(fd)) < 0 && errno == EINTR) {
  }
  if (rc < 0) {
    int e = errno;
    ::close(fd);
    return fail("无法完成保存：" + os_error_text(e), ErrorKind::Io);
  }
  ::close(fd);
  if (faulted(81) || ::rename(tmp.c_str(), path.c_str()) < 0) {
    return fail("无法完成保存：" + os_error_text(errno), ErrorKind::Io);
  }
  if (auto st = sync_dir_checked(dir); !st) return fail("无法完成保存：" + st.error().message, ErrorKind::Io);
  return ok();
}

namespace testing_hooks {
ScopedSaveFault::ScopedSaveFault(int step, int err) {
  t_fault_step = step;
  t_fault_err = err;
}
ScopedSaveFault::~ScopedSaveFault() {
  t_fault_step = 0;
  t_fault_err = 0;
}
}  // namespace testing_hooks

Status write_bytes_atomic(const std::filesystem::path& path, const std::string& bytes) {
  return write_atomic(path, [&]() -> Result<std::string> { return bytes; });
}

Status write_json_atomic(const std::filesystem::path& path, const Json& value) {
  return write_atomic(path, [&]() -> Result<std::string> {
    try {
      return value.dump();
    } catch (const std::exception& e) {
      return fail(e.what(), ErrorKind::InvalidData);
    }
  });
}


}  // namespace wsp
