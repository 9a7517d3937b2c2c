#include "app/updates.h"

#include <future>
#include <iostream>
#include <thread>

#include "app/effects.h"

namespace wsp {

namespace {

constexpr const char* kProduct = "Wisplet";
constexpr const char* kInstallNow = "立即更新";
constexpr const char* kLater = "以后再说";
constexpr const char* kInstallFailed = "更新下载/安装失败,请稍后再试";

// Opens the dialog (on the main thread, without blocking) and gives it a short thread of its own that
// waits for the answer and hands it to `on_answer`; the other dialogs ignore theirs.
void show_update_dialog(App& app, DialogSpec spec, std::function<void(bool)> on_answer = {}) {
  auto answered = std::make_shared<std::promise<bool>>();
  std::shared_future<bool> answer = answered->get_future().share();
  app.shell.system().message_dialog(spec, [answered](bool ok) { answered->set_value(ok); });
  Status started = app.shell.start_thread("update-prompt", [answer, on_answer] {
    bool ok = false;
    try {
      ok = answer.get();
    } catch (const std::future_error&) {
      // The dialog went without an answer: no consent.
    }
    if (on_answer) on_answer(ok);
  });
  if (!started) std::cerr << "Wisplet: cannot wait for the update dialog: " << started.error().message << "\n";
}

DialogSpec notice(std::string text) { return DialogSpec{kProduct, std::move(text), std::nullopt, std::nullopt}; }

}  // namespace

void spawn_update_check_thread(App& app) {
  Status st = app.shell.start_thread("update-check", [h = app.handle()] { update_check_thread_main(h); });
  if (!st) std::cerr << "Wisplet: cannot start the update check: " << st.error().message << "\n";
}

void update_check_thread_main(AppHandle app, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  spawn_update_check(*app, true);
}

void spawn_update_check(App& app, bool silent) {
  app.shell.spawn_task([h = app.handle(), silent] { update_check_task(h, silent); });
}

void update_check_task(AppHandle app, bool silent) {
  // 1. Set up; a failure ends the check without a word, silent or not.
  auto made = app->shell.updater();
  if (!made) return;
  std::shared_ptr<Updater> updater = std::move(*made);

  // 2.–4.
  auto found = updater->check();
  if (!found) {
    if (!silent) show_update_dialog(*app, notice("检查更新失败:" + found.error().message));
    return;
  }
  if (!found->has_value()) {
    if (!silent) show_update_dialog(*app, notice("已经是最新版本 🍊"));
    return;
  }

  // 5. Offered whatever `silent` says; the task does not wait for the answer.
  Update update = **found;
  DialogSpec offer{"Wisplet 有新版本 🍊", "发现新版本 v" + update.version + ",是否现在更新?\n更新完成后会自动重启。",
                   kInstallNow, kLater};
  show_update_dialog(*app, offer, [app, updater, update](bool ok) { on_update_dialog_answer(app, updater, update, ok); });
}

void on_update_dialog_answer(AppHandle app, std::shared_ptr<Updater> updater, Update update, bool accepted) {
  // The seam reports the OK button ("立即更新") as true; "以后再说" and closing the dialog as false.
  if (!accepted) return;
  app->shell.spawn_task([app, updater, update] { update_install_task(app, updater, update); });
}

void update_install_task(AppHandle app, std::shared_ptr<Updater> updater, Update update) {
  Status st = updater->download_and_install(update);
  if (st) {
    // The new version takes over this very process, so the helpers would stay its children unseen:
    // pointerveil would go on hiding the pointer after the new version switched hiding off.
    set_hide_real(*app, false);
    set_selection_highlight(*app, false);
    Status restarted = app->shell.restart();
    if (restarted) return;
    // This version goes on: its helpers come back as the saved settings have them, started from the
    // main thread, whose end is their parent's end.
    std::cerr << "Wisplet: cannot restart: " << restarted.error().message << "\n";
    (void)app->shell.run_on_main([app] {
      Settings saved = app->settings.copy();
      set_hide_real(*app, saved.enabled && saved.hide_real);
      set_selection_highlight(*app, saved.enabled && saved.sel_hi);
    });
    show_update_dialog(*app, notice(kInstallFailed));
    return;
  }
  // The user sees the fixed text; the reason goes to the log.
  std::cerr << "Wisplet: the update to " << update.version << " failed: " << st.error().message << "\n";
  show_update_dialog(*app, notice(kInstallFailed));
}

}  // namespace wsp
