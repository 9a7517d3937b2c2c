#pragma once
// The per-user desktop facilities that need no display: folders, the login item file, links.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace wsp::gtk {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; fails without either.
Result<std::filesystem::path> config_home();

// The folder of the running program (resolved /proc/self/exe).
Result<std::filesystem::path> program_path();

// The arguments that are links of our own scheme ("wisplet:", scheme compared without case), in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args);

// One argument quoted for an Exec line of a desktop entry.
std::string desktop_exec_quote(const std::string& arg);

// The login item: $XDG_CONFIG_HOME/autostart/wisplet.desktop, starting `program` with "--autostart".
std::filesystem::path autostart_file(const std::filesystem::path& config_home);
std::string autostart_entry(const std::filesystem::path& program);
Result<bool> autostart_present(const std::filesystem::path& file);
Status write_autostart(const std::filesystem::path& file, const std::filesystem::path& program);
Status remove_autostart(const std::filesystem::path& file);

// The desktop entry of the accessibility settings of the first desktop in `current_desktops` (the
// colon-separated XDG_CURRENT_DESKTOP) that has them; none for the others.
std::optional<std::string> accessibility_settings_entry(std::string_view current_desktops);

}  // namespace wsp::gtk
