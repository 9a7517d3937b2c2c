#pragma once
// The real shell: GTK 3, WebKitGTK 4.1 and X11. No GTK, WebKit or X11 header leaks out of here, so the
// program's entry and the test probe include this without pulling in the platform. The backend's
// parts live one concept per file behind backend.h.

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace wsp {

namespace gtk {
struct Backend;
}  // namespace gtk

class GtkShell : public Shell {
 public:
  // `argv` is the whole command line, program name first: it is forwarded on a second launch, scanned
  // for links and used again by restart(). Construct on the thread that will run the loop.
  explicit GtkShell(std::vector<std::string> argv);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

 private:
  Windows& do_windows() override;
  Desktop& do_desktop() override;
  Tray& do_tray() override;
  HotKeys& do_hotkeys() override;
  System& do_system() override;
  void do_set_command_handler(CommandHandler handler) override;
  void do_set_second_instance_handler(std::function<void(std::vector<std::string>, std::string)> handler) override;
  void do_set_termination_handler(std::function<void()> handler) override;
  Status do_run(const AppContext& context, std::function<Status()> setup) override;
  void do_exit(int code) override;
  Status do_restart() override;
  Result<std::unique_ptr<Updater>> do_updater() override;
  bool do_is_main_thread() const override;
  Status do_post(std::function<void()> work) override;
  Status do_run_on_main(std::function<void()> work) override;
  void do_spawn_task(std::function<void()> work) override;
  Status do_emit(const EventTarget& target, const std::string& name, const Json& payload) override;
  ListenerId do_listen(const std::string& name, EventHandler handler) override;
  void do_unlisten(ListenerId id) override;
  Result<std::filesystem::path> do_config_dir() override;
  Result<std::filesystem::path> do_resource_dir() override;

  std::unique_ptr<gtk::Backend> b_;
};

}  // namespace wsp
