#pragma once
// Custom skins known to this run, by pack id ("skin-" and the skin's id).

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/guarded.h"

namespace wsp::skins {

struct Version {
  std::string id;
  std::uint64_t revision = 0;
  std::string digest;
  std::string received;
};

struct Entry {
  Version version;
  nlohmann::json bundle;
};

// std::map<std::string> orders keys byte-wise.
using Registry = std::map<std::string, Entry>;
using RegistryCell = Guarded<Registry>;

}  // namespace wsp::skins
