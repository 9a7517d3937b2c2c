#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"

namespace wsp {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a named pipe must not wait for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) {
    int e = errno;
    return fail(os_error_text(e), e == ENOENT || e == ENOTDIR ? ErrorKind::NotFound : ErrorKind::Io);
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(os_error_text(errno), ErrorKind::Io);
  if (S_ISDIR(st.st_mode)) return fail(os_error_text(EISDIR), ErrorKind::Io);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file", ErrorKind::Io);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) {
    return fail("file larger than " + std::to_string(max_bytes) + " bytes", ErrorKind::Io);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno), ErrorKind::Io);
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
      return fail("file larger than " + std::to_string(max_bytes) + " bytes", ErrorKind::Io);
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace wsp
