#include "app/accessibility.h"

#include <system_error>

#include "app/helper_process.h"
#include "base/atomic_save.h"

namespace wsp {

namespace {

std::optional<std::filesystem::path> record_path(App& app) {
  auto dir = app.shell.config_dir();
  if (!dir) return std::nullopt;
  return *dir / kAccessibilityRecord;
}

bool recorded(const std::filesystem::path& record) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(record, ec));
}

void forget(const std::filesystem::path& record) {
  std::error_code ec;
  std::filesystem::remove(record, ec);
}

}  // namespace

void hold_desktop_accessibility(App& app) {
  // Without a record a run that dies would leave the support on for good: then it stays as it is.
  auto record = record_path(app);
  if (!record) return;
  System& desktop = app.shell.system();
  auto on = desktop.accessibility_enabled();
  // No accessibility bus: nothing to switch, and nothing for caretscout to read. Already on: the
  // user's, a screen reader's, or this program's from a run that died (its record stays).
  if (!on || *on) return;
  // Written before the switch: a run that dies between the two leaves word of it.
  if (auto st = write_bytes_atomic(*record, "Wisplet switched the desktop's accessibility support on.\n"); !st) {
    helper_notice("Wisplet: the desktop's accessibility support stays off: " + st.error().message);
    return;
  }
  if (auto st = desktop.set_accessibility_enabled(true); !st) {
    forget(*record);
    helper_notice("Wisplet: cannot switch the desktop's accessibility support on: " + st.error().message);
  }
}

void release_desktop_accessibility(App& app) {
  auto record = record_path(app);
  if (!record || !recorded(*record)) return;
  if (auto st = app.shell.system().set_accessibility_enabled(false); !st) {
    helper_notice("Wisplet: cannot switch the desktop's accessibility support off: " + st.error().message);
    return;
  }
  forget(*record);
}

void mend_desktop_accessibility(App& app) {
  auto st = app.state.lock();
  if (!st->sel_hi) release_desktop_accessibility(app);
}

void request_desktop_accessibility(App& app) {
  {
    // Under AppState, in step with the highlighting switch: once forgotten, no switch-off touches it.
    auto st = app.state.lock();
    if (auto record = record_path(app)) forget(*record);
  }
  (void)app.shell.system().request_accessibility();
}

}  // namespace wsp
