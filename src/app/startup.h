#pragma once
// Start-up: the shell is configured, the descriptor built, and setup brings everything else to life.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app.h"

namespace wsp {

using ShellFactory = std::function<Result<std::unique_ptr<Shell>>()>;

// Returns the process's exit status: 1 when the shell cannot be built or run or setup fails,
// 101 when the descriptor cannot be built. The quit action ends the process itself. Once it has run, the
// shell is kept until the process ends: the workers that setup started still use it.
// `version` is the program's, from the build.
int run_app(const std::vector<std::string>& args, const std::string& version, const ShellFactory& make_shell);

// Installs the application's hooks and its handlers on the shell (second launch, hot keys, commands,
// window events). Start-up calls it before the shell runs; tests call it on a fake shell.
void configure_shell(App& app);

Status setup_app(App& app);

bool started_with_autostart_flag(const std::vector<std::string>& args);

}  // namespace wsp
