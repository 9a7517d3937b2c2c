#include "shortcuts/registration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "base/file_read.h"
#include "base/os_error.h"
#include "shell/accelerator.h"
#include "shortcuts/actions.h"
#include "shortcuts/bindings.h"

namespace wsp::shortcuts {

namespace {

Status register_key(App& app, const HotKey& key) { return app.shell.hotkeys().register_key(key); }
Status unregister_key(App& app, const HotKey& key) { return app.shell.hotkeys().unregister_key(key); }

bool has_action_notice(const Runtime& rt) {
  for (const auto& a : SHORTCUT_ACTIONS) {
    if (rt.errors.count(a.id)) return true;
  }
  return false;
}

// Back to the old set, the lock still held. When the new set cannot even be released it stays bound
// (and registered again where it could be), and that is what the user is told.
Status roll_back(App& app, Runtime& rt, BindingMap old, const char* message, ErrorKind kind) {
  if (auto st = unregister_all_shortcuts(app, rt); !st) return st;
  rt.bindings = std::move(old);
  register_all_shortcuts(app, rt);
  return fail(message, kind);
}

// A valid set is a few hundred bytes; anything this large is no set of bindings.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

Status write_bindings(App& app, const BindingMap& bindings) {
  auto path = shortcuts_file_path(app);
  if (!path) return fail(path.error());
  if (path->parent_path().empty()) return fail("no configuration folder", ErrorKind::Io);
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);  // 0777 less the umask
  if (ec) return fail(os_error_text(ec.value()), ErrorKind::Io);
  return write_shortcuts_file(*path, write_binding_map_pretty(bindings));
}

Unexpected os_failure(int err) { return fail(os_error_text(err), ErrorKind::Io); }

}  // namespace

void register_all_shortcuts(App& app, Runtime& rt) {
  std::erase_if(rt.errors, [](const auto& notice) { return notice.first != "config"; });
  for (const auto& [action, text] : rt.bindings) {
    if (text.empty() || rt.registered.count(action)) continue;
    auto key = parse_accelerator(text);
    if (key && register_key(app, *key)) {
      rt.registered[action] = text;
    } else {
      rt.errors[action] = kCannotUse;
    }
  }
}

Status unregister_all_shortcuts(App& app, Runtime& rt) {
  const BindingMap registered = rt.registered;
  for (const auto& [action, text] : registered) {
    auto key = parse_accelerator(text);
    if (!key || !unregister_key(app, *key)) {
      register_all_shortcuts(app, rt);
      return fail(kCannotRelease, ErrorKind::Refused);
    }
    rt.registered.erase(action);
  }
  return ok();
}

Status set_shortcut_recording(App& app, bool on) {
  {
    auto rt = app.shortcuts.lock();
    if (rt->recording == on) return ok();
    if (on) {
      if (auto st = unregister_all_shortcuts(app, *rt); !st) return st;
      rt->recording = true;
    } else {
      rt->recording = false;
      register_all_shortcuts(app, *rt);
    }
  }
  app.hooks.refresh_tray_and_state();
  return ok();
}

Status save_shortcuts(App& app, const BindingMap& bindings) {
  if (auto st = validate_shortcut_bindings(bindings); !st) return st;
  Status result = ok();
  {
    auto rt = app.shortcuts.lock();
    BindingMap old = rt->bindings;
    result = unregister_all_shortcuts(app, *rt);
    if (result) {
      rt->recording = false;
      rt->bindings = bindings;
      register_all_shortcuts(app, *rt);
      if (has_action_notice(*rt)) {
        result = roll_back(app, *rt, std::move(old), kCannotUse, ErrorKind::Refused);
      } else if (!write_bindings(app, bindings)) {
        result = roll_back(app, *rt, std::move(old), kSaveFailed, ErrorKind::Io);
      } else {
        rt->errors.erase("config");
      }
    }
  }
  app.hooks.refresh_tray_and_state();
  return result;
}

void start_shortcuts(App& app) {
  auto rt = app.shortcuts.lock();
  rt->bindings = default_shortcut_bindings();
  // A file that cannot be read as text (absent, unreadable, no regular file, too large to be a set of
  // bindings, not UTF-8) is quietly passed over.
  auto path = shortcuts_file_path(app);
  if (auto bytes = path ? read_regular_file(*path, kMaxFileBytes) : Result<std::string>(fail(path.error()))) {
    SavedBindings saved = read_saved_bindings(*bytes);
    if (saved.kind == SavedBindings::Kind::Valid) {
      rt->bindings = std::move(saved.bindings);
    } else if (saved.kind == SavedBindings::Kind::Invalid) {
      rt->errors["config"] = kConfigInvalid;
    }
  }
  register_all_shortcuts(app, *rt);  // keeps the "config" notice
}

Result<std::filesystem::path> shortcuts_file_path(App& app) {
  auto dir = app_config_dir(app);
  if (!dir) return fail(dir.error());
  return *dir / "shortcuts.json";
}

Status write_shortcuts_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path tmp = path;
  tmp.replace_extension("tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure(errno);
  for (std::size_t off = 0; off < text.size();) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return os_failure(e);
    }
    off += static_cast<std::size_t>(n);
  }
  // Flushed before the rename: renamed unflushed, a crash can leave shortcuts.json empty.
  int rc;
  while ((rc = ::fsync(fd)) < 0 && errno == EINTR) {
  }
  int e = errno;
  if (::close(fd) < 0 && rc == 0) {
    rc = -1;
    e = errno;
  }
  if (rc < 0) return os_failure(e);
  if (::rename(tmp.c_str(), path.c_str()) < 0) return os_failure(errno);
  return ok();
}

}  // namespace wsp::shortcuts
