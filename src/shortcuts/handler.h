#pragma once
// Which action a pressed hot key stands for.

#include <optional>
#include <string>

#include "core/app.h"

namespace wsp::shortcuts {

// The first action in key order whose registered text parses to `key`; none while the editor records
// (nothing is registered then, but a press may already be on its way) or when nothing matches.
std::optional<std::string> action_for_hotkey(App& app, const HotKey& key);

}  // namespace wsp::shortcuts
