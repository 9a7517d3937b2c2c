#pragma once
// What a pressed global shortcut does.

#include "core/app.h"

namespace wsp {

// On the main thread, for every press and release of a registered hot key. A press runs its action:
// cycle moves to the next pack of the catalog, the others go to handle_app_action as a tray item would.
void on_global_shortcut(App& app, const HotKey& key, bool pressed);

// The pack after the saved one in catalog order; after a pack the catalog does not know, its second
// entry. Saved through the one preference path, effects left on or off as they are.
void cycle_pack(App& app);

}  // namespace wsp
