#pragma once
// The application handle: the shell and every piece of shared state, one instance per run. Threads keep
// a shared_ptr to it so it outlives them. This layer holds the records only; what acts on them lives in
// the layers above (overlay, skins, shortcuts, then app).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/version.h"
#include "core/guarded.h"
#include "core/overlays.h"
#include "core/shortcuts_runtime.h"
#include "core/skins_registry.h"
#include "core/state.h"
#include "shell/shell.h"

namespace wsp {

// What the layers under the app layer ask of it, since they may not call it: start-up installs these
// (configure_shell). Until then they do nothing, so a lower layer's tests need no app layer.
struct AppHooks {
  // Rebuilds the tray menu and broadcasts "wsp:state"; callers hold none of the shared state's locks.
  std::function<void()> refresh_tray_and_state = [] {};
  // Runs a named action as the tray menu would ("toggle_enabled", "pack:zen", ...).
  std::function<void(const std::string& action)> run_action = [](const std::string&) {};
};

struct App : std::enable_shared_from_this<App> {
  App(Shell& s, AppSettings cfg, std::string program_version = WSP_VERSION)
      : shell(s), config(std::move(cfg)), version(std::move(program_version)) {}

  Shell& shell;
  AppSettings config;
  std::string version;            // the program's, from the build
  std::vector<std::string> args;  // raw command-line arguments after the program name
  AppHooks hooks;

  Guarded<AppState> state;
  Guarded<Settings> settings;
  Guarded<shortcuts::Runtime> shortcuts;
  DragState drag;
  Overlays overlays;
  skins::RegistryCell skins;

  std::shared_ptr<App> handle() { return shared_from_this(); }
};

using AppHandle = std::shared_ptr<App>;

// The shell's configuration folder; its failure is the program's own message.
Result<std::filesystem::path> app_config_dir(App& app);

}  // namespace wsp
