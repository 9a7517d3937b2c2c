#pragma once
// The shortcut hint that tray items carry: the registered combination with the desktop's key names.

#include <string>

#include "core/app.h"

namespace wsp {

// The label alone when nothing is registered for the action right now.
std::string menu_label_with_shortcut(App& app, const std::string& action, const std::string& label);

// "Alt+Super+KeyX" -> "Alt+Super+X".
std::string shortcut_hint_text(std::string accelerator);

}  // namespace wsp
