#pragma once
// settings.json and the atomic JSON save that every file of ours but shortcuts.json goes through.

#include <filesystem>
#include <functional>
#include <string>

#include "app/app.h"

namespace wsp {

Result<std::filesystem::path> app_config_dir(App& app);

// Pure halves, for the reader's and writer's rules.
Result<Settings> parse_settings_text(std::string_view text);
Result<std::string> encode_settings(const Settings& s);

Result<Settings> read_settings_file(App& app);
Status save_settings_file(App& app, const Settings& s);
Status write_json_atomic(const std::filesystem::path& path, const Json& value);
// Steps 2 to 8 of an atomic save for bytes already encoded.
Status write_bytes_atomic(const std::filesystem::path& path, const std::string& bytes);

Guarded<Settings>& settings_state(App& app);

// "wsp:operation_error" to every window, then the settings window comes up.
void report_operation_error(App& app, const std::string& message);

// The one path by which a preference changes: copy, change, save, store. A failed save is reported and
// nothing changes; returns whether the new settings are stored. The caller then makes them take effect.
bool change_settings(App& app, const std::function<void(Settings&)>& change);

// The system's text for an errno value, as messages carry it.
std::string os_error_text(int err);

bool valid_utf8(std::string_view s);

namespace testing_hooks {
// Makes step `step` (5 create, 6 chmod, 7 write, 8 fsync, 81 rename, 82 folder sync) of atomic saves on
// this thread fail with `err` while the object lives.
struct ScopedSaveFault {
  ScopedSaveFault(int step, int err);
  ~ScopedSaveFault();
};
}  // namespace testing_hooks

}  // namespace wsp
