#pragma once
// One running instance per user: the first launch holds a lock and listens on a Unix socket in a private
// folder; a later launch hands its arguments and working directory over that socket and ends.

#include <filesystem>
#include <optional>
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

  // Takes one pending connection; -1 when none is waiting or the peer is another user.
  int accept_peer() const;
  // Reads one hand-over from an accepted connection, acknowledges it and closes the connection.
  static std::optional<Handover> receive(int conn_fd);

 private:
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  bool forwarded_ = false;
};

}  // namespace wsp::gtk
