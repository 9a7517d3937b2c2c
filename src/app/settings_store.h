#pragma once
// settings.json, and the one path by which a preference changes.

#include <functional>
#include <string>
#include <string_view>

#include "core/app.h"

namespace wsp {

// Pure halves, for the reader's and writer's rules.
Result<Settings> parse_settings_text(std::string_view text);
Result<std::string> encode_settings(const Settings& s);

Result<Settings> read_settings_file(App& app);
Status save_settings_file(App& app, const Settings& s);

Guarded<Settings>& settings_state(App& app);

// "wsp:operation_error" to every window, then the settings window comes up.
void report_operation_error(App& app, const std::string& message);

// The one path by which a preference changes: copy, change, save, store. A failed save is reported and
// nothing changes; returns whether the new settings are stored. The caller then makes them take effect.
bool change_settings(App& app, const std::function<void(Settings&)>& change);

}  // namespace wsp
