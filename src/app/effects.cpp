#include "app/effects.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/accessibility.h"
#include "app/helper_process.h"
#include "app/selection_reader.h"
#include "app/settings_store.h"
#include "app/tray.h"
#include "skins/catalog.h"

namespace wsp {

namespace {

const StopMessages kPointerveilStop{"无法查询光标辅助进程", "无法停止光标辅助进程", "无法等待光标辅助进程结束"};
const StopMessages kCaretscoutStop{"无法查询划词辅助进程", "无法停止划词辅助进程", "无法等待划词辅助进程结束"};

std::optional<std::filesystem::path> g_fallback_override;

std::filesystem::path fallback_helper_dir() {
  if (g_fallback_override) return *g_fallback_override;
  return std::filesystem::path(WSP_FALLBACK_HELPER_DIR);
}

}  // namespace

namespace testing_hooks {
ScopedHelperFallback::ScopedHelperFallback(std::filesystem::path dir) { g_fallback_override = std::move(dir); }
ScopedHelperFallback::~ScopedHelperFallback() { g_fallback_override.reset(); }
}  // namespace testing_hooks

void emit_bool(App& app, const std::string& event, bool value) {
  (void)app.shell.emit(EventTarget::any(), event, Json(value));
}

void emit_str(App& app, const std::string& event, const std::string& value) {
  (void)app.shell.emit(EventTarget::any(), event, Json(value));
}

void clear_selection_event(App& app) { (void)app.shell.emit(EventTarget::any(), "wsp:selection", nullptr); }

DragState& drag_state(App& app) { return app.drag; }

std::filesystem::path helper_binary_path(App& app, const std::string& name) {
  if (auto res = app.shell.resource_dir()) {
    std::filesystem::path p = *res / "binaries" / name;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return p;
  }
  return fallback_helper_dir() / "binaries" / name;
}

void apply_saved_settings(App& app) {
  Settings s = app.settings.copy();
  if (!s.enabled) {
    disable_all_effects(app);
    return;
  }
  // Always, and always before "wsp:pack": the overlay page rebuilds its companions only when a pack
  // arrives after effects came on.
  app.state.with([](AppState& st) { st.enabled = true; });
  emit_bool(app, "wsp:enabled", true);
  if (pack_is_known(app, s.pack)) {
    app.state.with([&](AppState& st) { st.pack = s.pack; });
    emit_str(app, "wsp:pack", s.pack);
    refresh_tray_and_state(app);
  }
  set_precision(app, s.precision);
  set_hide_real(app, s.hide_real);
  set_spotlight(app, s.spotlight, false);
  set_present_auto(app, s.present_auto);
  set_selection_highlight(app, s.sel_hi);
  resend_cursor_to_overlay(app);
  refresh_tray_and_state(app);
}

void disable_all_effects(App& app) {
  set_present_auto(app, false);
  set_spotlight(app, false, false);
  set_selection_highlight(app, false);
  set_hide_real(app, false);
  set_precision(app, false);
  app.state.with([](AppState& st) { st.enabled = false; });
  app.drag.press.replace(std::nullopt);
  app.drag.clicks.fetch_add(1);
  app.drag.selection_seen_at.replace(std::nullopt);
  emit_bool(app, "wsp:enabled", false);
  clear_selection_event(app);
  refresh_tray_and_state(app);
}

void set_precision(App& app, bool on) {
  app.state.with([&](AppState& st) { st.precision = on; });
  emit_bool(app, "wsp:precision", on);
  refresh_tray_and_state(app);
}

void set_spotlight(App& app, bool on, bool automatic) {
  app.state.with([&](AppState& st) {
    st.spotlight = on;
    st.spotlight_auto = on && automatic;
  });
  emit_bool(app, "wsp:spotlight", on);
  if (on) resend_cursor_to_overlay(app);
  refresh_tray_and_state(app);
}

void set_present_auto(App& app, bool on) {
  bool automatic_spotlight = app.state.with([&](AppState& st) {
    st.present_auto = on;
    return st.spotlight_auto;
  });
  // Only a spotlight that detection switched on goes off with it.
  if (!on && automatic_spotlight) set_spotlight(app, false, true);
  refresh_tray_and_state(app);
}

void set_hide_real(App& app, bool on) {
  {
    // Held across the start or stop of the helper, the wait included.
    auto st = app.state.lock();
    if (st->hide_real != on) {
      st->hide_real = on;
      if (on) {
        auto spawned = spawn_helper(helper_binary_path(app, "pointerveil"), false);
        if (!spawned) {
          helper_notice("pointerveil spawn 失败: " + spawned.error().message);
          st->hide_real = false;
        } else {
          st->pointerveil_child = spawned->child;
        }
      } else if (auto child = std::exchange(st->pointerveil_child, std::nullopt)) {
        stop_helper(*child, SIGTERM, kPointerveilGrace, kPointerveilStop);
      }
    }
  }
  refresh_tray_and_state(app);
}

void set_selection_highlight(App& app, bool on) {
  {
    auto st = app.state.lock();
    if (st->sel_hi != on) {
      st->sel_hi = on;
      // Either way a pending drag selection is stale now.
      app.drag.clicks.fetch_add(1);
      app.drag.press.replace(std::nullopt);
      if (on) {
        // Before caretscout's first poll: toolkits build their accessible objects only once asked.
        hold_desktop_accessibility(app);
        auto spawned = spawn_helper(helper_binary_path(app, "caretscout"), true);
        if (!spawned) {
          helper_notice("caretscout spawn 失败: " + spawned.error().message);
          st->sel_hi = false;
          release_desktop_accessibility(app);
        } else {
          int fd = spawned->stdout_fd;
          auto reading =
              app.shell.start_thread("selection-lines", [handle = app.handle(), fd] { read_selection_lines(handle, fd); });
          if (reading) {
            st->caretscout_child = spawned->child;
          } else {
            // Nobody would ever read its output: treat it as a helper that did not start.
            ::close(fd);
            stop_helper(spawned->child, SIGKILL, std::nullopt, kCaretscoutStop);
            helper_notice("caretscout spawn 失败: 无法启动读取线程");
            st->sel_hi = false;
            release_desktop_accessibility(app);
          }
        }
      } else {
        if (auto child = std::exchange(st->caretscout_child, std::nullopt)) {
          stop_helper(*child, SIGKILL, std::nullopt, kCaretscoutStop);
        }
        release_desktop_accessibility(app);
        clear_selection_event(app);
      }
    }
  }
  refresh_tray_and_state(app);
}

}  // namespace wsp
