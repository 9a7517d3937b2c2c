#pragma once
// The one seam between the portable core and the platform. The core reaches windows, pages, the event
// bus, the tray, hot keys, displays and the pointer only through it: src/shell/gtk/ is the real backend,
// src/shell/fake/ the in-memory one for tests.
//
// A Shell hands out one interface per concept (windows, desktop, tray, hot keys, system) and itself
// holds the life cycle, the main thread and tasks, the event bus and the folders. Every public function
// is a non-virtual front: the seam's rules (a label in use, an overlay that cannot be one, focus on an
// overlay, an event name or URL that is refused, ...) are checked there once, for both backends, before
// the backend's do_ function runs. docs/threads.md says which calls wait for the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "shell/desktop.h"
#include "shell/events.h"
#include "shell/hotkeys.h"
#include "shell/system.h"
#include "shell/tray.h"
#include "shell/updater.h"
#include "shell/windows.h"

namespace wsp {

struct AppContext;  // the descriptor (config/), passed through to the backend

class Shell {
 public:
  virtual ~Shell() = default;

  Windows& windows() { return do_windows(); }
  Desktop& desktop() { return do_desktop(); }
  Tray& tray() { return do_tray(); }
  HotKeys& hotkeys() { return do_hotkeys(); }
  System& system() { return do_system(); }

  // ---- life cycle (the handlers are set by start-up before run) ----
  void set_command_handler(CommandHandler handler) { do_set_command_handler(std::move(handler)); }
  // A later launch's arguments and working directory, on the main thread.
  void set_second_instance_handler(std::function<void(std::vector<std::string> args, std::string cwd)> handler) {
    do_set_second_instance_handler(std::move(handler));
  }
  // SIGTERM or SIGINT (the session, a service manager, Ctrl+C in a terminal) asks the program to end:
  // `handler` runs on the main thread and ends it. Without one the loop ends with status 0.
  void set_termination_handler(std::function<void()> handler) { do_set_termination_handler(std::move(handler)); }
  // Creates the windows of the descriptor, starts the event loop and runs `setup` once when it is
  // ready. Returns when the loop ends; a failure is the shell's own or setup's message.
  Status run(const AppContext& context, std::function<Status()> setup) { return do_run(context, std::move(setup)); }
  void exit(int code) { do_exit(code); }
  // Starts the program again with the same arguments in this process: the version that the install
  // now starts, when an update has been installed. The real shell returns only when it could not, with
  // the reason; this program then goes on as it was.
  Status restart() { return do_restart(); }

  // ---- updates ----
  // The updater plug-in, set up anew from the descriptor's updater settings (endpoint and public key);
  // fails when they do not read or before the shell runs.
  Result<std::unique_ptr<Updater>> updater() { return do_updater(); }

  // ---- main thread and tasks ----
  bool is_main_thread() const { return do_is_main_thread(); }
  // FIFO; fails only when the loop is gone.
  Status post(std::function<void()> work) { return do_post(std::move(work)); }
  // Runs on the main thread and waits; runs at once when called there.
  Status run_on_main(std::function<void()> work) { return do_run_on_main(std::move(work)); }
  // A task of the asynchronous runtime (network calls, the invitation command).
  void spawn_task(std::function<void()> work) { do_spawn_task(std::move(work)); }
  // Runs `work` on a detached thread of its own named `name` (seen in ps and gdb, cut to 15 bytes):
  // every worker of the program starts here. Fails when no thread can be started.
  Status start_thread(const std::string& name, std::function<void()> work) {
    return do_start_thread(name, std::move(work));
  }

  // ---- events ----
  // Refused for a name outside the event-name alphabet. Never waits for the main thread: workers send
  // while holding locks that the main thread may want.
  Status emit(const EventTarget& target, const std::string& name, const Json& payload);
  // Events from any window's page, and the shell's own (deep links).
  ListenerId listen(const std::string& name, EventHandler handler) { return do_listen(name, std::move(handler)); }
  void unlisten(ListenerId id) { do_unlisten(id); }

  // ---- folders ----
  Result<std::filesystem::path> config_dir() { return do_config_dir(); }
  Result<std::filesystem::path> resource_dir() { return do_resource_dir(); }

 private:
  virtual Windows& do_windows() = 0;
  virtual Desktop& do_desktop() = 0;
  virtual Tray& do_tray() = 0;
  virtual HotKeys& do_hotkeys() = 0;
  virtual System& do_system() = 0;

  virtual void do_set_command_handler(CommandHandler handler) = 0;
  virtual void do_set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string cwd)> handler) = 0;
  virtual void do_set_termination_handler(std::function<void()> handler) = 0;
  virtual Status do_run(const AppContext& context, std::function<Status()> setup) = 0;
  virtual void do_exit(int code) = 0;
  virtual Status do_restart() = 0;
  virtual Result<std::unique_ptr<Updater>> do_updater() = 0;

  virtual bool do_is_main_thread() const = 0;
  virtual Status do_post(std::function<void()> work) = 0;
  virtual Status do_run_on_main(std::function<void()> work) = 0;
  virtual void do_spawn_task(std::function<void()> work) = 0;

  virtual Status do_emit(const EventTarget& target, const std::string& name, const Json& payload) = 0;
  virtual ListenerId do_listen(const std::string& name, EventHandler handler) = 0;
  virtual void do_unlisten(ListenerId id) = 0;

  virtual Result<std::filesystem::path> do_config_dir() = 0;
  virtual Result<std::filesystem::path> do_resource_dir() = 0;

 protected:
  // A detached thread carrying the name; backends normally keep this one, the fake records the work.
  virtual Status do_start_thread(const std::string& name, std::function<void()> work);
};

}  // namespace wsp
