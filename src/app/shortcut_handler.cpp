#include "app/shortcut_handler.h"

#include "app/actions.h"
#include "app/effects.h"
#include "app/settings_store.h"
#include "shortcuts/handler.h"
#include "skins/catalog.h"

namespace wsp {

void on_global_shortcut(App& app, const HotKey& key, bool pressed) {
  if (!pressed) return;
  auto action = shortcuts::action_for_hotkey(app, key);
  if (!action) return;
  if (*action == "cycle") {
    cycle_pack(app);
  } else {
    handle_app_action(app, *action);
  }
}

void cycle_pack(App& app) {
  bool stored = change_settings(app, [&](Settings& s) {
    auto catalog = pack_catalog(app);  // never empty: the built-in packs are always there
    std::size_t next = 1 % catalog.size();
    for (std::size_t i = 0; i < catalog.size(); ++i) {
      if (catalog[i].id == s.pack) {
        next = (i + 1) % catalog.size();
        break;
      }
    }
    s.pack = catalog[next].id;
  });
  if (stored) apply_saved_settings(app);
}

}  // namespace wsp
