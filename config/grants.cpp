#include "config/grants.h"

#include <utility>

namespace wsp {

namespace {

struct Module {
  const char* name;
  std::vector<const char*> commands;
};

const std::vector<Module>& granted_modules() {
  static const std::vector<Module> modules = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
        "version", "shell_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
        "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
        "set_text", "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
  };
  return modules;
}

}  // namespace

CommandGrantTable build_command_grants() {
  const CommandGrant grant{{"overlay", "overlay-*", "settings"}, {}, true};
  CommandGrantTable table;
  for (const auto& m : granted_modules()) {
    for (const char* c : m.commands) {
      std::string id = std::string("plugin:") + m.name + "|" + c;
      // The event commands carry the same grant three times over; one would do.
      std::size_t copies = std::string_view(m.name) == "event" ? 3 : 1;
      table[id] = std::vector<CommandGrant>(copies, grant);
    }
  }
  return table;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*".
  std::size_t p = 0, s = 0, star = std::string_view::npos, mark = 0;
  while (s < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = s;
    } else if (p < pattern.size() && pattern[p] == label[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool command_allowed(const CommandGrantTable& table, std::string_view command, std::string_view window_label,
                     bool local_page) {
  auto it = table.find(std::string(command));
  if (it == table.end()) return false;
  for (const auto& g : it->second) {
    if (g.local_only && !local_page) continue;
    for (const auto& pattern : g.windows) {
      if (label_matches(pattern, window_label)) return true;
    }
  }
  return false;
}

}  // namespace wsp
