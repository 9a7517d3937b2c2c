#include "app/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <thread>

#include "base/os_error.h"
#include "shell/environment.h"

namespace wsp {

void helper_notice(const std::string& line) { std::cerr << (line + "\n") << std::flush; }

Result<SpawnedHelper> spawn_helper(const std::filesystem::path& path, bool pipe_stdout) {
  int fds[2] = {-1, -1};
  if (pipe_stdout && ::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe_stdout) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // Descriptors a library opened without O_CLOEXEC must not reach the helper either: a stray copy of
  // a pipe's writing end would keep the reader from ever seeing the end of caretscout's output.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string p = path.string();
  char* argv[] = {p.data(), nullptr};
  pid_t pid = -1;
  ChildEnvironment env;
  int rc = ::posix_spawn(&pid, p.c_str(), &actions, &attr, argv, env.envp());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_stdout) ::close(fds[1]);
  if (rc != 0) {
    if (pipe_stdout) ::close(fds[0]);
    return fail(os_error_text(rc));
  }
  return SpawnedHelper{ChildProcess{pid}, fds[0]};
}

namespace {

// 1 ended (and reaped), 0 still running, -1 error (errno set).
int poll_child(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return -1;
  return r == pid ? 1 : 0;
}

}  // namespace

void stop_helper(const ChildProcess& child, int sig, std::optional<std::chrono::milliseconds> grace,
                 const StopMessages& messages) {
  auto fail = [](const char* what) { helper_notice(std::string(what) + ": " + os_error_text(errno)); };
  int q = poll_child(child.pid);
  if (q < 0) return fail(messages.query);
  if (q == 1) return;
  if (::kill(child.pid, sig) != 0) return fail(messages.signal);
  if (grace) {
    // A helper that ignores the signal must not keep the caller (which holds AppState) waiting.
    auto deadline = std::chrono::steady_clock::now() + *grace;
    for (;;) {
      int r = poll_child(child.pid);
      if (r < 0) return fail(messages.wait);
      if (r == 1) return;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (::kill(child.pid, SIGKILL) != 0) return fail(messages.signal);
  }
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(child.pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) fail(messages.wait);
}

}  // namespace wsp
