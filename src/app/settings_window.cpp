#include "app/settings_window.h"

#include "shortcuts/registration.h"

namespace wsp {

void show_settings_window(App& app) {
  if (!app.shell.windows().exists("settings")) return;
  (void)app.shell.windows().show("settings");
  (void)app.shell.windows().focus("settings");
}

void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd) {
  (void)args;
  (void)cwd;
  show_settings_window(app);
}

void on_settings_window_event(App& app, WindowEvent& ev) {
  if (ev.label != "settings") return;
  // A recording in progress ends, and the shortcuts are registered again, whatever the editor does.
  if (ev.kind == WindowEvent::Kind::FocusLost || ev.kind == WindowEvent::Kind::CloseRequested) {
    (void)shortcuts::set_shortcut_recording(app, false);
  }
  if (ev.kind == WindowEvent::Kind::CloseRequested) {
    ev.prevent_close = true;
    (void)app.shell.windows().hide("settings");
  }
}

}  // namespace wsp
