#pragma once
// The real shell: GTK 3, WebKitGTK 4.1 and X11. No GTK, WebKit or X11 header leaks out of here, so the
// program's entry and the test probe include this without pulling in the platform.

#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace wsp {

class GtkShell : public Shell {
 public:
  // `argv` is the whole command line, program name first: it is forwarded on a second launch, scanned
  // for links and used again by restart(). Construct on the thread that will run the loop.
  explicit GtkShell(std::vector<std::string> argv);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void set_command_handler(CommandHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_second_instance_handler(
      std::function<void(std::vector<std::string> args, std::string cwd)> handler) override;
  void set_hotkey_handler(HotKeyHandler handler) override;
  Status run(const AppContext& context, std::function<Status()> setup) override;
  void exit(int code) override;
  void restart() override;

  bool is_main_thread() const override;
  Status post(std::function<void()> work) override;
  Status run_on_main(std::function<void()> work) override;
  void spawn_task(std::function<void()> work) override;

  Status emit(const EventTarget& target, const std::string& name, const Json& payload) override;
  ListenerId listen(const std::string& name, EventHandler handler) override;
  void unlisten(ListenerId id) override;

  Status build_window(const std::string& label, const WindowOptions& options) override;
  bool has_window(const std::string& label) override;
  Status set_window_position(const std::string& label, double x, double y) override;
  Status set_window_size(const std::string& label, double w, double h) override;
  Status set_ignore_cursor_events(const std::string& label, bool ignore) override;
  Status make_overlay(const std::string& label) override;
  Status show_window(const std::string& label) override;
  Status hide_window(const std::string& label) override;
  Status focus_window(const std::string& label) override;
  Status destroy_window(const std::string& label) override;

  std::vector<DisplayInfo> displays() override;
  std::optional<DisplayInfo> main_display() override;
  std::unique_ptr<PointerSource> open_pointer_source() override;
  std::optional<std::vector<Json>> on_screen_windows() override;
  std::optional<std::vector<Json>> window_by_number(std::uint32_t number) override;
  std::optional<std::string> front_app_id() override;

  Result<std::filesystem::path> config_dir() override;
  Result<std::filesystem::path> resource_dir() override;

  Status create_tray(TraySpec spec) override;
  bool has_tray(const std::string& id) override;
  Status set_tray_menu(const std::string& id, const Menu& menu) override;

  Result<bool> autostart_enabled() override;
  Status set_autostart(bool enabled) override;
  void message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) override;
  Status register_hotkey(const HotKey& key) override;
  Status unregister_hotkey(const HotKey& key) override;
  Result<std::vector<std::string>> current_deep_links() override;
  Status open_url(const std::string& url) override;
  Status request_accessibility() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace wsp
