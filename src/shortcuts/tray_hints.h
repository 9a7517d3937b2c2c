#pragma once
// The shortcut hint that tray items carry: the registered combination in the ⌥/⌘ short form.

#include <string>

#include "core/app.h"

namespace wsp {

// The label alone when nothing is registered for the action right now.
std::string menu_label_with_shortcut(App& app, const std::string& action, const std::string& label);

// "Alt+Super+KeyX" -> "⌥+⌘+X".
std::string shortcut_hint_text(std::string accelerator);

}  // namespace wsp
