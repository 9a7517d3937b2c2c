#pragma once

#include "app/app.h"

namespace wsp {

// Shows and focuses the window labelled "settings"; does nothing when it does not exist.
void show_settings_window(App& app);

}  // namespace wsp
