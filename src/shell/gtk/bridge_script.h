#pragma once
// The script interface (`window.WSPShell`, see src/shell/script-interface.md) as injected into every
// frame of a window's pages.

#include <string>

namespace wsp::gtk {

// Name of the script message handler the interface talks through.
inline constexpr const char* kMessageHandler = "wsp";

// `carries`: the window can move its page's drawn cursor (carry.h).
std::string bridge_script(const std::string& label, bool carries = false);

}  // namespace wsp::gtk
