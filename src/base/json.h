#pragma once

#include <nlohmann/json.hpp>

namespace wsp {

using Json = nlohmann::json;

}  // namespace wsp
