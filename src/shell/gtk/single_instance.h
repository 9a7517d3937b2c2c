#pragma once
// One running instance per user: the first launch holds a lock and listens on a Unix socket in a private
// folder; a later launch hands its arguments and working directory over that socket and ends.

#include <glib.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace wsp::gtk {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

// The folder for the lock and the socket: $XDG_RUNTIME_DIR/<identifier> when the runtime folder is set,
// else <config_dir>/instance. Made private (0700, ours, not a link) or refused.
Result<std::filesystem::path> instance_dir(const std::string& identifier, const std::filesystem::path& config_dir);
Status make_private_dir(const std::filesystem::path& dir);

class SingleInstance {
 public:
  SingleInstance() = default;
  SingleInstance(SingleInstance&& o) noexcept;
  SingleInstance& operator=(SingleInstance&& o) noexcept;
  ~SingleInstance();

  // Becomes the running instance, or hands `handover` to the running one (then forwarded() is true).
  static Result<SingleInstance> claim(const std::filesystem::path& dir, const Handover& handover);

  bool forwarded() const { return forwarded_; }
  // The listening socket of the running instance (non-blocking); -1 after a hand-over.
  int listen_fd() const { return listen_fd_; }

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  bool forwarded_ = false;
};

// The running instance's side of the socket, on a GLib main context: it accepts later launches, reads
// each message without blocking the loop and hands every whole one to `receive` (acknowledged first);
// whatever else other local processes send or hold costs a bounded number of descriptors and no spin.
class HandoverReader {
 public:
  struct Limits {
    std::size_t open = 32;                       // connections being read at once
    std::chrono::milliseconds whole{3000};       // for one whole message, from its accept
    std::chrono::milliseconds kept{50};          // a connection's place before a newer one may take it
    std::chrono::milliseconds pause{250};        // not watching the socket after a failed accept
  };

  // `listen_fd` stays the caller's and must outlive the reader; nullptr is the default context.
  HandoverReader(int listen_fd, std::function<void(Handover)> receive, GMainContext* context = nullptr);
  HandoverReader(int listen_fd, std::function<void(Handover)> receive, GMainContext* context, Limits limits);
  ~HandoverReader();
  HandoverReader(const HandoverReader&) = delete;
  HandoverReader& operator=(const HandoverReader&) = delete;

  std::size_t reading() const { return open_.size(); }

 private:
  struct Conn {
    int fd;
    gpointer tag;
    std::string data;
    gint64 accepted;  // monotonic µs
  };
  struct Source;
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  void run(gint64 now);
  void read_ready(gint64 now);
  void accept_some(gint64 now);
  void accept_failed(int err, gint64 now);
  void close_oldest();
  void finish(std::size_t i, std::string* message);
  void schedule(gint64 now);

  int listen_fd_;
  std::function<void(Handover)> receive_;
  Limits limits_;
  std::size_t room_;  // limits_.open, or fewer after descriptors ran short
  GSource* source_ = nullptr;
  gpointer listen_tag_ = nullptr;
  gint64 rest_until_ = 0;    // monotonic µs: no accepts before, after a failed one
  bool watching_ = true;     // the socket's readiness wakes the loop
  gint64 failed_at_ = 0;     // the last failed accept
  std::vector<Conn> open_;   // oldest first
  std::vector<Handover> taken_;
};

}  // namespace wsp::gtk
