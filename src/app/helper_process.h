#pragma once
// Starting and stopping the helper executables (pointerveil, caretscout) as real child processes.

#include <chrono>
#include <filesystem>
#include <optional>

#include "core/state.h"
#include "base/result.h"

namespace wsp {

struct SpawnedHelper {
  ChildProcess child;
  int stdout_fd = -1;  // the pipe's reading end when asked for, else -1
};

// No arguments, the environment the program was started with (shell/environment.h) and the caller's
// working directory; standard input and error inherited, standard output inherited or on a pipe. No
// other descriptor of ours reaches the child. The failure is the system's error text.
Result<SpawnedHelper> spawn_helper(const std::filesystem::path& path, bool pipe_stdout);

struct StopMessages {
  const char* query;
  const char* signal;
  const char* wait;
};

// Ends a helper that still runs: `sig`, then a wait. With a grace period a child still running
// when it is over gets SIGKILL. Each failing step writes one line to standard error and ends the
// sequence.
void stop_helper(const ChildProcess& child, int sig, std::optional<std::chrono::milliseconds> grace,
                 const StopMessages& messages);

// One line on standard error.
void helper_notice(const std::string& line);

}  // namespace wsp
