#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/os_error.h"

namespace wsp::gtk {

namespace {

constexpr std::size_t kMaxMessage = 1u << 20;

bool peer_is_us(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

Result<sockaddr_un> socket_address(const std::filesystem::path& dir) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  std::string p = (dir / "instance.sock").string();
  if (p.size() >= sizeof addr.sun_path) return fail("instance socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool write_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits for `fd` to become readable for at most `ms`.
bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

}  // namespace

Status make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot create " + dir.string() + ": " + os_error_text(errno));
  }
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail("cannot inspect " + dir.string() + ": " + os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return fail(dir.string() + " is not a folder of this user");
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return fail("cannot make " + dir.string() + " private: " + os_error_text(errno));
  }
  return ok();
}

Result<std::filesystem::path> instance_dir(const std::string& identifier, const std::filesystem::path& config_dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path dir = runtime && runtime[0] == '/' ? std::filesystem::path(runtime) / identifier
                                                           : config_dir / "instance";
  if (auto st = make_private_dir(dir); !st) return fail(st.error());
  return dir;
}

SingleInstance::SingleInstance(SingleInstance&& o) noexcept
    : lock_fd_(o.lock_fd_), listen_fd_(o.listen_fd_), forwarded_(o.forwarded_) {
  o.lock_fd_ = o.listen_fd_ = -1;
}

SingleInstance& SingleInstance::operator=(SingleInstance&& o) noexcept {
  if (this != &o) {
    this->~SingleInstance();
    lock_fd_ = o.lock_fd_;
    listen_fd_ = o.listen_fd_;
    forwarded_ = o.forwarded_;
    o.lock_fd_ = o.listen_fd_ = -1;
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<SingleInstance> SingleInstance::claim(const std::filesystem::path& dir, const Handover& handover) {
  auto addr = socket_address(dir);
  if (!addr) return fail(addr.error());

  SingleInstance si;
  std::string lock_path = (dir / "instance.lock").string();
  si.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (si.lock_fd_ < 0) return fail("cannot open " + lock_path + ": " + os_error_text(errno));

  if (::flock(si.lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    // The socket of an instance that is gone may still lie there.
    ::unlink(addr->sun_path);
    si.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (si.listen_fd_ < 0) return fail("cannot make the instance socket: " + os_error_text(errno));
    if (::bind(si.listen_fd_, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::listen(si.listen_fd_, 8) != 0) {
      return fail("cannot listen on " + std::string(addr->sun_path) + ": " + os_error_text(errno));
    }
    return si;
  }
  if (errno != EWOULDBLOCK) return fail("cannot lock " + lock_path + ": " + os_error_text(errno));
  ::close(si.lock_fd_);
  si.lock_fd_ = -1;

  // Another instance holds the lock; it may still be on its way to listening.
  int fd = -1;
  int last_err = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot make a socket: " + os_error_text(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&*addr), sizeof *addr) == 0) break;
    last_err = errno;
    ::close(fd);
    fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (fd < 0) return fail("the running instance does not answer: " + os_error_text(last_err));
  if (!peer_is_us(fd)) {
    ::close(fd);
    return fail("the instance socket belongs to another user");
  }
  nlohmann::json msg = {{"args", handover.args}, {"cwd", handover.cwd}};
  bool sent = write_all(fd, msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  bool acked = sent && wait_readable(fd, 10000) && ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  if (!acked) return fail("the running instance did not take the hand-over");
  si.forwarded_ = true;
  return si;
}

int SingleInstance::accept_peer() const {
  if (listen_fd_ < 0) return -1;
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return -1;
    if (!peer_is_us(fd)) {
      ::close(fd);
      continue;
    }
    return fd;
  }
}

std::optional<Handover> SingleInstance::receive(int fd) {
  std::string data;
  char buf[4096];
  bool complete = false;
  while (data.size() <= kMaxMessage && wait_readable(fd, 2000)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  std::optional<Handover> out;
  if (complete) {
    auto j = nlohmann::json::parse(data, nullptr, false);
    if (j.is_object() && j.contains("args") && j["args"].is_array() && j.contains("cwd") && j["cwd"].is_string()) {
      Handover h;
      h.cwd = j["cwd"].get<std::string>();
      bool ok = true;
      for (auto& a : j["args"]) {
        if (!a.is_string()) ok = false;
        else h.args.push_back(a.get<std::string>());
      }
      if (ok) out = std::move(h);
    }
  }
  if (out) write_all(fd, "1");
  ::close(fd);
  return out;
}

}  // namespace wsp::gtk
