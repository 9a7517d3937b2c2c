#include "shortcuts/tray_hints.h"

namespace wsp {

namespace {

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

std::string shortcut_hint_text(std::string accelerator) {
  // The modifiers keep their names, as GNOME and KDE write them.
  replace_all(accelerator, "Key", "");
  replace_all(accelerator, "Digit", "");
  return accelerator;
}

std::string menu_label_with_shortcut(App& app, const std::string& action, const std::string& label) {
  auto rt = app.shortcuts.lock();
  auto it = rt->registered.find(action);
  if (it == rt->registered.end()) return label;
  return label + "    " + shortcut_hint_text(it->second);
}

}  // namespace wsp
