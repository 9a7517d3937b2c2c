#pragma once
// The script interface (`window.WSPShell`, see src/shell/script-interface.md) as injected into every
// frame of a window's pages.

#include <string>

namespace wsp::gtk {

// Name of the script message handler the interface talks through.
inline constexpr const char* kMessageHandler = "wsp";

std::string bridge_script(const std::string& label);

}  // namespace wsp::gtk
