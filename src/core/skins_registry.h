#pragma once
// Custom skins known to this run, by pack id ("skin-" and the skin's id).

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/guarded.h"

namespace wsp::skins {

struct Version {
  std::string id;
  std::uint64_t revision = 0;
  std::string digest;
  std::uint64_t received = 0;  // the revision the service has recorded as received here
  bool operator==(const Version&) const = default;
};

struct Entry {
  Version version;
  nlohmann::json bundle;
};

// std::map<std::string> orders keys byte-wise.
using Registry = std::map<std::string, Entry>;
using RegistryCell = Guarded<Registry>;

}  // namespace wsp::skins
