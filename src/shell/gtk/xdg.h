#pragma once
// The per-user desktop facilities that need no display: folders, the login item file, links.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/app_context.h"

namespace wsp::gtk {

// $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; fails without either.
Result<std::filesystem::path> config_home();
// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; fails without either.
Result<std::filesystem::path> data_home();

// The folder of the running program (resolved /proc/self/exe).
Result<std::filesystem::path> program_path();

// The arguments that are links of one of `schemes` (compared without case), in order.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// One argument quoted for an Exec line of a desktop entry.
std::string desktop_exec_quote(const std::string& arg);
// The same, left bare when it holds nothing the Exec grammar reserves (simple openers such as
// xdg-open's generic mode split the line at spaces and do not unquote).
std::string desktop_exec_arg(const std::string& arg);

// The schemes the descriptor gives the deep-link plug-in.
std::vector<std::string> deep_link_schemes(const AppContext& context);

// The program's own desktop entry, which makes it the handler of links of the descriptor's schemes:
// <data_home>/applications/<short name>.desktop, starting `program` with the link ("%u"). The same entry,
// naming an install's launcher, is the one the install puts in place; its icon is the install's too.
std::filesystem::path url_handler_file(const std::filesystem::path& data_home, const std::string& name);
std::string url_handler_entry(const AppContext& context, const std::string& program);
// Writes `text` to `file` (0644, replaced whole) unless the file already holds exactly that; true when
// it wrote.
Result<bool> keep_desktop_file(const std::filesystem::path& file, const std::string& text);

// The value of `key` in the [Desktop Entry] group of a desktop entry's text.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);
// The text with `key` set to `value` in its [Desktop Entry] group (the group made when missing); every
// other line is kept as it was.
std::string with_desktop_entry_value(std::string_view text, std::string_view key, std::string_view value);

// The login item, an XDG autostart entry "wisplet.desktop": the user's own in $XDG_CONFIG_HOME/autostart
// stands for every one of that name in the autostart folders of $XDG_CONFIG_DIRS (default /etc/xdg).
struct LoginItem {
  std::filesystem::path user;
  std::vector<std::filesystem::path> system;  // first found counts, when the user has none
};
LoginItem login_item(const std::filesystem::path& config_home);
// A new entry, starting `program` with "--autostart".
std::string autostart_entry(const std::filesystem::path& program);
// On when an entry is there and no desktop has switched it off (Hidden=true, or false in
// X-GNOME-Autostart-enabled or X-MATE-Autostart-enabled, as their startup-application tools write).
Result<bool> login_item_enabled(const LoginItem& item);
// Writes the user's entry: switched on (starting `program`) or off the way those tools do, keeping its
// other keys, so that the desktop's own list shows it in the same state.
Status set_login_item(const LoginItem& item, const std::filesystem::path& program, bool enabled);

// The desktop entry of the accessibility settings of the first desktop in `current_desktops` (the
// colon-separated XDG_CURRENT_DESKTOP) that has them; none for the others.
std::optional<std::string> accessibility_settings_entry(std::string_view current_desktops);

}  // namespace wsp::gtk
