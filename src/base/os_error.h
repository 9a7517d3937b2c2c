#pragma once

#include <string>

namespace wsp {

// The system's text for an errno value as messages carry it: "Permission denied (os error 13)".
std::string os_error_text(int err);

}  // namespace wsp
