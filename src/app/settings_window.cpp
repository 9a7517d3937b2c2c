#include "app/settings_window.h"

namespace wsp {

void show_settings_window(App& app) {
  if (!app.shell.has_window("settings")) return;
  (void)app.shell.show_window("settings");
  (void)app.shell.focus_window("settings");
}

}  // namespace wsp
