#include "shell/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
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

struct HandoverReader::Source {
  GSource base;
  HandoverReader* self;
};

namespace {

std::optional<Handover> parse_handover(const std::string& data) {
  auto j = nlohmann::json::parse(data, nullptr, false);
  if (!j.is_object() || !j.contains("args") || !j["args"].is_array() || !j.contains("cwd") || !j["cwd"].is_string()) {
    return std::nullopt;
  }
  Handover h;
  h.cwd = j["cwd"].get<std::string>();
  for (auto& a : j["args"]) {
    if (!a.is_string()) return std::nullopt;
    h.args.push_back(a.get<std::string>());
  }
  return h;
}

// Connections taken from the socket in one turn of the loop, so that a flood leaves room for the rest.
constexpr int kAcceptsPerTurn = 16;
// Failed accepts this far apart are runs of their own: each run logs one line; the room given back in
// one is taken again only after it.
constexpr std::chrono::milliseconds kCalm{60000};

enum class Read { More, Whole, Broken };

Read read_some(int fd, std::string& data) {
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      data.append(buf, static_cast<std::size_t>(n));
      if (data.size() > kMaxMessage) return Read::Broken;
    } else if (n == 0) {
      return Read::Whole;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return Read::More;
    } else if (errno != EINTR) {
      return Read::Broken;
    }
  }
}

gint64 us(std::chrono::milliseconds ms) { return static_cast<gint64>(ms.count()) * 1000; }

}  // namespace

HandoverReader::HandoverReader(int listen_fd, std::function<void(Handover)> receive, GMainContext* context)
    : HandoverReader(listen_fd, std::move(receive), context, Limits{}) {}

HandoverReader::HandoverReader(int listen_fd, std::function<void(Handover)> receive, GMainContext* context,
                               Limits limits)
    : listen_fd_(listen_fd), receive_(std::move(receive)), limits_(limits), room_(limits.open) {
  // Ready when the socket or a connection is, or at the next deadline; nothing to prepare or check.
  static GSourceFuncs funcs = {nullptr, nullptr, &HandoverReader::dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->self = this;
  g_source_set_name(source_, "handover");
  // Its dispatch never turns the loop, and a source that cannot recurse has each of its descriptors
  // taken out of the poll and put back at every dispatch.
  g_source_set_can_recurse(source_, TRUE);
  listen_tag_ = g_source_add_unix_fd(source_, listen_fd_, G_IO_IN);
  g_source_attach(source_, context);
}

HandoverReader::~HandoverReader() {
  for (auto& c : open_) ::close(c.fd);
  g_source_destroy(source_);
  g_source_unref(source_);
}

gboolean HandoverReader::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<Source*>(source)->self->run(g_source_get_time(source));
  return G_SOURCE_CONTINUE;
}

void HandoverReader::run(gint64 now) {
  // Reads first: a launch accepted in an earlier turn is read before newcomers may take its place.
  read_ready(now);
  bool readable = (g_source_query_unix_fd(source_, listen_tag_) & G_IO_IN) != 0;
  if (rest_until_ <= now && (readable || !watching_)) accept_some(now);
  schedule(now);
  auto taken = std::move(taken_);
  taken_.clear();
  for (auto& h : taken) receive_(std::move(h));
}

void HandoverReader::read_ready(gint64 now) {
  for (std::size_t i = 0; i < open_.size();) {
    Conn& c = open_[i];
    Read r = g_source_query_unix_fd(source_, c.tag) != 0 ? read_some(c.fd, c.data) : Read::More;
    if (r == Read::Whole) {
      finish(i, &c.data);
    } else if (r == Read::Broken || now >= c.accepted + us(limits_.whole)) {
      finish(i, nullptr);
    } else {
      ++i;
    }
  }
}

void HandoverReader::accept_some(gint64 now) {
  for (int k = 0; k < kAcceptsPerTurn; ++k) {
    if (open_.size() >= room_) {
      // Full: the oldest goes, but only once it had its time; until then the socket waits (schedule).
      if (!open_.empty() && now < open_.front().accepted + us(limits_.kept)) return;
      if (!open_.empty()) close_oldest();
    }
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (room_ < limits_.open && now - failed_at_ > us(kCalm)) room_ = limits_.open;
      } else {
        accept_failed(errno, now);
      }
      return;
    }
    if (!peer_is_us(fd)) {
      ::close(fd);
      continue;
    }
    open_.push_back({fd, g_source_add_unix_fd(source_, fd, G_IO_IN), {}, now});
    // A launch writes its whole message as it connects: most often it is all there already.
    Conn& c = open_.back();
    Read r = read_some(c.fd, c.data);
    if (r == Read::Whole) finish(open_.size() - 1, &c.data);
    else if (r == Read::Broken) finish(open_.size() - 1, nullptr);
  }
}

void HandoverReader::accept_failed(int err, gint64 now) {
  bool first_of_run = failed_at_ == 0 || now - failed_at_ > us(kCalm);
  failed_at_ = now;
  if (first_of_run) {
    std::cerr << "Wisplet: cannot take a later launch's connection: " << os_error_text(err)
              << "; the socket rests for " << limits_.pause.count() << " ms at a time until it works again\n";
  }
  if (err == EMFILE || err == ENFILE) {
    // Out of descriptors: give back half of those held for reading, and hold no more than that until
    // the shortage has been over for a while, so that the rest of the program can still open its files.
    room_ = std::max<std::size_t>(1, open_.size() / 2);
    while (open_.size() > room_) close_oldest();
  }
  rest_until_ = now + us(limits_.pause);
}

void HandoverReader::close_oldest() { finish(0, nullptr); }

void HandoverReader::finish(std::size_t i, std::string* message) {
  Conn& c = open_[i];
  if (message) {
    if (auto h = parse_handover(*message)) {
      write_all(c.fd, "1");
      taken_.push_back(std::move(*h));
    }
  }
  g_source_remove_unix_fd(source_, c.tag);
  ::close(c.fd);
  open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
}

void HandoverReader::schedule(gint64 now) {
  gint64 next = -1;
  auto wake_at = [&](gint64 t) {
    if (next < 0 || t < next) next = t;
  };
  // The socket is not watched while it rests after a failure, nor while every place is taken by a
  // connection too young to give it up: a waiting peer must not wake the loop again and again.
  bool watch = true;
  if (rest_until_ > now) {
    watch = false;
    wake_at(rest_until_);
  } else if (!open_.empty() && open_.size() >= room_ && open_.front().accepted + us(limits_.kept) > now) {
    watch = false;
    wake_at(open_.front().accepted + us(limits_.kept));
  }
  if (watch != watching_) {
    g_source_modify_unix_fd(source_, listen_tag_, watch ? G_IO_IN : static_cast<GIOCondition>(0));
    watching_ = watch;
  }
  for (const auto& c : open_) wake_at(c.accepted + us(limits_.whole));
  g_source_set_ready_time(source_, next);
}

}  // namespace wsp::gtk
