#pragma once
// The application handle: the shell and every piece of managed state, one instance per run.
// Threads keep a shared_ptr to it so it outlives them.

#include <memory>
#include <string>
#include <vector>

#include "app/state.h"
#include "config/app_context.h"
#include "overlay/overlays.h"
#include "shell/shell.h"
#include "shortcuts/runtime.h"
#include "skins/registry.h"

namespace wsp {

struct App : std::enable_shared_from_this<App> {
  App(Shell& s, AppSettings cfg) : shell(s), config(std::move(cfg)) {}

  Shell& shell;
  AppSettings config;
  std::vector<std::string> args;  // raw command-line arguments after the program name
  std::string version = "0.9.4";

  Guarded<AppState> state;
  Guarded<Settings> settings;
  Guarded<shortcuts::Runtime> shortcuts;
  DragState drag;
  Overlays overlays;
  skins::RegistryCell skins;

  std::shared_ptr<App> handle() { return shared_from_this(); }
};

using AppHandle = std::shared_ptr<App>;

}  // namespace wsp
