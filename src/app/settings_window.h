#pragma once

#include <string>
#include <vector>

#include "core/app.h"

namespace wsp {

// Shows and focuses the window labelled "settings"; does nothing when it does not exist.
void show_settings_window(App& app);

// A second launch only brings the running instance's settings window up; its arguments are ignored.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

// For the window labelled "settings" only: losing the focus or closing it ends shortcut recording;
// closing it hides it, the application stays in the tray.
void on_settings_window_event(App& app, WindowEvent& ev);

}  // namespace wsp
