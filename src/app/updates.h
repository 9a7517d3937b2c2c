#pragma once
// When an update check runs, which dialogs it shows, and what follows the answer. The work itself
// (manifest, versions, download, signature, install) is the seam's updater plug-in.

#include <chrono>
#include <memory>

#include "core/app.h"

namespace wsp {

inline constexpr std::chrono::milliseconds kUpdateCheckDelay{5000};

// Setup's last step: the delayed check on a thread of its own ("update-check"), never joined.
void spawn_update_check_thread(App& app);
// Sleeps `delay`, then starts a silent check.
void update_check_thread_main(AppHandle app, std::chrono::milliseconds delay = kUpdateCheckDelay);

// One check as a task; returns at once. A silent check shows only the offer of a newer version.
void spawn_update_check(App& app, bool silent);
void update_check_task(AppHandle app, bool silent);

// The answer to the new-version dialog: a consent installs `update` with the updater that found it.
void on_update_dialog_answer(AppHandle app, std::shared_ptr<Updater> updater, Update update, bool accepted);
// Download, install, restart; any failure, the restart's included, shows the install-failed dialog and
// the running version goes on.
void update_install_task(AppHandle app, std::shared_ptr<Updater> updater, Update update);

}  // namespace wsp
