#include "shell/gtk/xdg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::vector<std::string> deep_links_in(const std::vector<std::string>& args) {
  static constexpr std::string_view kScheme = "wisplet:";
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a.size() < kScheme.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kScheme[i]) match = false;
    }
    if (match) out.push_back(a);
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

std::filesystem::path autostart_file(const std::filesystem::path& home) { return home / "autostart" / "wisplet.desktop"; }

std::string autostart_entry(const std::filesystem::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Wisplet\n"
         "Exec=" + desktop_exec_quote(program.string()) + " --autostart\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<bool> autostart_present(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return fail("cannot read the login item: " + os_error_text(errno));
}

Status write_autostart(const std::filesystem::path& file, const std::filesystem::path& program) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  std::string text = autostart_entry(program);
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write the login item: " + os_error_text(errno));
  std::size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n == 0 ? EIO : errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail("cannot write the login item: " + os_error_text(e));
    }
    off += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail("cannot write the login item: " + os_error_text(e));
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail("cannot write the login item: " + os_error_text(e));
  }
  return ok();
}

Status remove_autostart(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return ok();
  return fail("cannot remove the login item: " + os_error_text(errno));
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
