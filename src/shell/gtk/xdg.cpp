#include "shell/gtk/xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_read.h"
#include "base/json.h"
#include "base/os_error.h"

namespace wsp::gtk {

Result<std::filesystem::path> config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
  return fail("neither XDG_CONFIG_HOME nor HOME is set");
}

Result<std::filesystem::path> program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running program: " + ec.message());
  return p;
}

Result<std::filesystem::path> data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".local" / "share";
  return fail("neither XDG_DATA_HOME nor HOME is set");
}

std::vector<std::string> deep_links_in(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto has_scheme = [&](const std::string& arg, const std::string& scheme) {
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      if (lower(arg[i]) != lower(scheme[i])) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  for (const auto& a : args) {
    for (const auto& scheme : schemes) {
      if (!scheme.empty() && has_scheme(a, scheme)) {
        out.push_back(a);
        break;
      }
    }
  }
  return out;
}

std::string desktop_exec_quote(const std::string& arg) {
  // Inside double quotes the Exec grammar wants `"`, `` ` ``, `$` and `\` escaped by a backslash; the
  // desktop-file string escaping then doubles every backslash once more. `%` is a field code and is doubled.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string desktop_exec_arg(const std::string& arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`%";
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string::npos) return arg;
  return desktop_exec_quote(arg);
}

namespace {

constexpr std::string_view kEntryGroup = "[Desktop Entry]";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The key of a "Key = Value" line, none for comments, groups and blank lines.
std::optional<std::string_view> line_key(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == '[') return std::nullopt;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

bool is_group(std::string_view line) {
  line = trim(line);
  return !line.empty() && line.front() == '[';
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The file's text, none when it is not there; `what` names it in messages. Desktop entries are small.
Result<std::optional<std::string>> read_entry(const std::filesystem::path& file,
                                              const std::string& what) {
  constexpr std::size_t kMaxEntryBytes = 64 * 1024;
  auto text = read_regular_file(file, kMaxEntryBytes);
  if (!text) {
    if (text.error().kind == ErrorKind::NotFound) return std::optional<std::string>();
    return fail("cannot read " + what + ": " + text.error().message);
  }
  return std::optional<std::string>(std::move(*text));
}

// The entry in force: the user's, else the first system-wide one.
Result<std::optional<std::string>> entry_in_force(const LoginItem& item) {
  auto user = read_entry(item.user, "the login item");
  if (!user || *user) return user;
  for (const auto& f : item.system) {
    auto sys = read_entry(f, "the login item");
    if (sys && *sys) return sys;
  }
  return std::optional<std::string>();
}

Status write_entry(const std::filesystem::path& file, const std::string& text,
                   const std::string& what) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return fail("cannot write " + what + ": " + os_error_text(errno));
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n == 0 ? EIO : errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail("cannot write " + what + ": " + os_error_text(e));
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail("cannot write " + what + ": " + os_error_text(e));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail("cannot write " + what + ": " + os_error_text(e));
  }
  return ok();
}

}  // namespace

std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key) {
  bool in_entry = false;
  for (std::string_view line : lines_of(text)) {
    if (is_group(line)) {
      in_entry = trim(line) == kEntryGroup;
      continue;
    }
    if (!in_entry) continue;
    if (auto k = line_key(line); k && *k == key) return std::string(trim(line.substr(line.find('=') + 1)));
  }
  return std::nullopt;
}

std::string with_desktop_entry_value(std::string_view text, std::string_view key, std::string_view value) {
  std::string set = std::string(key) + "=" + std::string(value);
  std::vector<std::string_view> lines = lines_of(text);
  std::string out;
  bool in_entry = false, found_group = false, done = false;
  auto emit = [&out](std::string_view l) {
    out.append(l);
    out += '\n';
  };
  for (std::string_view line : lines) {
    if (is_group(line)) {
      if (in_entry && !done) {
        emit(set);  // the key was not in the group: it goes at the group's end
        done = true;
      }
      in_entry = trim(line) == kEntryGroup;
      found_group = found_group || in_entry;
      emit(line);
      continue;
    }
    if (in_entry && !done) {
      if (auto k = line_key(line); k && *k == key) {
        emit(set);
        done = true;
        continue;
      }
    }
    emit(line);
  }
  if (!done) {
    if (!found_group) out = std::string(kEntryGroup) + "\n" + set + "\n" + out;
    else emit(set);
  }
  return out;
}

LoginItem login_item(const std::filesystem::path& home) {
  LoginItem item;
  item.user = home / "autostart" / "wisplet.desktop";
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view list = dirs && dirs[0] ? dirs : "/etc/xdg";
  while (!list.empty()) {
    std::size_t colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') item.system.push_back(std::filesystem::path(dir) / "autostart" / "wisplet.desktop");
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return item;
}

std::string autostart_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Wisplet\n"
         "Exec=" + desktop_exec_quote(program.string()) + " --autostart\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> login_item_enabled(const LoginItem& item) {
  auto text = entry_in_force(item);
  if (!text) return fail(text.error());
  if (!*text) return false;
  const std::string& t = **text;
  return desktop_entry_value(t, "Hidden") != "true" && desktop_entry_value(t, "X-GNOME-Autostart-enabled") != "false" &&
         desktop_entry_value(t, "X-MATE-Autostart-enabled") != "false";
}

Status set_login_item(const LoginItem& item, const std::filesystem::path& program, bool enabled) {
  auto current = entry_in_force(item);
  if (!current) return fail(current.error());
  if (!*current && !enabled) return ok();  // nothing starts us: already off
  std::string text = *current ? **current : autostart_entry(program);
  const char* on = enabled ? "true" : "false";
  if (enabled) text = with_desktop_entry_value(text, "Exec", desktop_exec_quote(program.string()) + " --autostart");
  text = with_desktop_entry_value(text, "Hidden", enabled ? "false" : "true");
  text = with_desktop_entry_value(text, "X-GNOME-Autostart-enabled", on);
  if (desktop_entry_value(text, "X-MATE-Autostart-enabled")) {
    text = with_desktop_entry_value(text, "X-MATE-Autostart-enabled", on);
  }
  return write_entry(item.user, text, "the login item");
}

std::filesystem::path url_handler_file(const std::filesystem::path& data_home, const std::string& name) {
  return data_home / "applications" / (name + ".desktop");
}

std::vector<std::string> deep_link_schemes(const AppContext& context) {
  std::vector<std::string> out;
  auto it = context.plugins.find("deep-link");
  if (it == context.plugins.end()) return out;
  const Json& plugin = it->second;
  if (!plugin.is_object() || !plugin.contains("desktop") || !plugin["desktop"].is_object()) return out;
  const Json& desktop = plugin["desktop"];
  if (!desktop.contains("schemes") || !desktop["schemes"].is_array()) return out;
  for (const auto& s : desktop["schemes"]) {
    if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

std::string url_handler_entry(const AppContext& context, const std::string& program) {
  std::string types;
  for (const auto& scheme : deep_link_schemes(context)) types += "x-scheme-handler/" + scheme + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + context.product_name + "\n"
         "Comment=Dresses the mouse pointer in animated packs\n"
         "Icon=" + context.package.short_name + "\n"
         "Exec=" + desktop_exec_arg(program) + " %u\n"
         "Terminal=false\n"
         "Categories=Utility;\n"
         "MimeType=" + types + "\n";
}

Result<bool> keep_desktop_file(const std::filesystem::path& file, const std::string& text) {
  auto held = read_entry(file, file.string());
  if (held && *held && **held == text) return false;
  if (auto st = write_entry(file, text, file.string()); !st) return fail(st.error());
  return true;
}

std::optional<std::string> accessibility_settings_entry(std::string_view current_desktops) {
  static constexpr std::pair<std::string_view, const char*> kEntries[] = {
      {"GNOME", "gnome-universal-access-panel.desktop"},
      {"Unity", "gnome-universal-access-panel.desktop"},
      {"KDE", "kcm_access.desktop"},
      {"XFCE", "xfce4-accessibility-settings.desktop"},
      {"MATE", "mate-at-properties.desktop"},
      {"X-Cinnamon", "cinnamon-settings-universal-access.desktop"},
  };
  while (!current_desktops.empty()) {
    std::size_t colon = current_desktops.find(':');
    std::string_view name = current_desktops.substr(0, colon);
    for (const auto& [desktop, entry] : kEntries) {
      if (name == desktop) return std::string(entry);
    }
    if (colon == std::string_view::npos) break;
    current_desktops.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace wsp::gtk
