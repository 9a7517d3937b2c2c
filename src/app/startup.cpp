#include "app/startup.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <mutex>

#include "app/accessibility.h"
#include "app/actions.h"
#include "app/commands.h"
#include "app/deep_links.h"
#include "app/effects.h"
#include "app/presentation.h"
#include "app/settings_store.h"
#include "app/settings_window.h"
#include "app/shortcut_handler.h"
#include "app/tray.h"
#include "app/updates.h"
#include "overlay/overlay_windows.h"
#include "overlay/pointer.h"
#include "shortcuts/registration.h"
#include "skins/store.h"

namespace wsp {

namespace {

constexpr std::size_t kDescriptorStack = 8u * 1024u * 1024u;

struct ThreadJob {
  std::function<void()> fn;
};

void* thread_entry(void* p) {
  std::unique_ptr<ThreadJob> job(static_cast<ThreadJob*>(p));
  job->fn();
  return nullptr;
}

// Runs `fn` on a joined thread with the given stack; false when the thread cannot be made.
bool run_on_thread_and_join(std::function<void()> fn, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  auto* job = new ThreadJob{std::move(fn)};
  pthread_t t;
  int rc = pthread_create(&t, &attr, thread_entry, job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete job;
    return false;
  }
  return pthread_join(t, nullptr) == 0;
}

// The workers that setup starts (layout watcher, pointer thread, drag jobs, caretscout's reader) are never
// joined and reach the shell through the application, also after a setup failure: once the shell has run,
// it stays until the process ends.
void keep_until_exit(std::unique_ptr<Shell> shell) {
  static std::mutex m;
  static auto* kept = new std::vector<std::unique_ptr<Shell>>;  // never destroyed, not even by exit()
  std::lock_guard<std::mutex> l(m);
  kept->push_back(std::move(shell));
}

}  // namespace

bool started_with_autostart_flag(const std::vector<std::string>& args) {
  static constexpr std::string_view kFlag = "--autostart";
  for (const auto& a : args) {
    if (a.size() == kFlag.size() && std::memcmp(a.data(), kFlag.data(), kFlag.size()) == 0) return true;
  }
  return false;
}

void configure_shell(App& app) {
  // The hooks live in the application itself, so a plain pointer to it cannot outlive it.
  App* self = &app;
  app.hooks.refresh_tray_and_state = [self] { refresh_tray_and_state(*self); };
  app.hooks.run_action = [self](const std::string& action) { handle_app_action(*self, action); };
  AppHandle handle = app.handle();
  app.shell.set_second_instance_handler([handle](std::vector<std::string> args, std::string cwd) {
    on_second_instance(*handle, args, cwd);
  });
  app.shell.hotkeys().set_handler([handle](const HotKey& key, bool pressed) { on_global_shortcut(*handle, key, pressed); });
  // Asked to end from outside: the quit action, which switches every effect off first.
  app.shell.set_termination_handler([handle] { handle_app_action(*handle, "quit"); });
  app.shell.set_command_handler([handle](CommandRequest& req) { return dispatch_ipc_command(*handle, req); });
  app.shell.windows().set_event_handler([handle](WindowEvent& ev) { on_settings_window_event(*handle, ev); });
}

Status setup_app(App& app) {
  // 1. Stored skins, then the skin agent.
  if (auto st = skins::load_installed_skins(app); !st) return st;

  // 3. Overlay windows; without the main display's overlay the process ends at once.
  sync_overlay_windows(app);
  if (!app.shell.windows().exists("overlay")) {
    std::cerr << "Wisplet: overlay window missing\n";
    app.shell.exit(1);
    return ok();  // the shell's exit ends the process; nothing else of setup runs
  }

  // 4. The overlay layout watcher.
  (void)app.shell.start_thread("layout-watcher", [h = app.handle()] { overlay_watch_thread_main(h); });

  // 5. Overlay pages announce themselves from here on.
  listen_overlay_ready(app);

  // 6. The pointer thread.
  (void)app.shell.start_thread("pointer", [h = app.handle()] { cursor_thread_main(h); });

  // 7. The saved shortcuts, registered.
  shortcuts::start_shortcuts(app);

  // 8. Tray.
  if (auto st = create_main_tray(app); !st) return st;

  // 9. The presentation watcher.
  (void)app.shell.start_thread("presentation", [h = app.handle()] { presentation_watch_thread_main(h); });

  // 10. Saved settings.
  auto saved = read_settings_file(app);
  if (!saved) return fail(saved.error());
  app.settings.replace(*saved);
  (void)app.shell.emit(EventTarget::any(), "wsp:lerp", Json(saved->lerp));
  (void)app.shell.emit(EventTarget::any(), "wsp:scale", Json(saved->scale));

  // 11. Apply; then a desktop accessibility switch that a run which died left on goes back off.
  apply_saved_settings(app);
  mend_desktop_accessibility(app);

  // 12. The links the program was opened with, then those that come later.
  handle_start_deep_links(app);
  register_deep_link_listener(app);

  // 13. The settings window, unless the login item started us.
  if (!started_with_autostart_flag(app.args)) show_settings_window(app);

  // 14. Page listeners, in this order.
  listen_ui_request(app);
  listen_ui_enabled(app);
  listen_ui_pack(app);
  listen_ui_use_skin(app);
  listen_ui_toggle(app);
  listen_ui_quit(app);
  listen_ui_permissions(app);
  listen_ui_lerp(app);
  listen_ui_scale(app);

  // 15.
  std::string pack = app.settings.with([](Settings& s) { return s.pack; });
  (void)app.shell.emit(EventTarget::any(), "wsp:pack", Json(pack));

  // 16. The first "wsp:state".
  emit_state_snapshot(app);

  // 17. The delayed update check.
  spawn_update_check_thread(app);

  return ok();
}

int run_app(const std::vector<std::string>& args, const std::string& version, const ShellFactory& make_shell) {
  auto shell = make_shell();
  if (!shell) {
    std::cerr << "error while running Wisplet: " << shell.error().message << "\n";
    return 1;
  }
  auto app = std::make_shared<App>(**shell, AppSettings::from_environment(), version);
  app->args = args;
  configure_shell(*app);

  auto pages = std::shared_ptr<const PageTable>(&embedded_page_table(), [](const PageTable*) {});
  std::optional<AppContext> context;
  bool ran = run_on_thread_and_join(
      [&] {
        try {
          context = build_app_context(pages, app->config, app->version);
        } catch (const std::exception&) {
          // Only exhausted memory gets here; it ends start-up with the descriptor's status.
        }
      },
      kDescriptorStack);
  if (!ran || !context) {
    std::cerr << "Wisplet: failed to build the application descriptor\n";
    return 101;
  }

  Status st = app->shell.run(*context, [app] { return setup_app(*app); });
  keep_until_exit(std::move(*shell));
  if (!st) {
    std::cerr << "error while running Wisplet: " << st.error().message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace wsp
