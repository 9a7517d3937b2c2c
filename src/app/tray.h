#pragma once
// What the user sees of the running state: the tray menu and the "wsp:state" snapshot.

#include <string>

#include "core/app.h"

namespace wsp {

// One copy of the pack and the flags, without the helper handles.
AppState running_flags(App& app);

Json build_state_snapshot(App& app);
void emit_state_snapshot(App& app);

Menu build_tray_menu(App& app);
// Callers hold none of the shared state's locks: setting a menu off the main thread waits for it.
void refresh_tray_and_state(App& app);

// The tray icon "main" with its menu; a failure is the shell's message.
Status create_main_tray(App& app);
void on_tray_menu_event(App& app, const std::string& item_id);

}  // namespace wsp
