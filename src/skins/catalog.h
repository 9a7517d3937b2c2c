#pragma once
// Every pack the user can choose, in menu and "cycle" order: the six built-in packs, then the
// installed custom skins. Built afresh on each call so a skin delivered a moment ago is known at once.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uuid.h"
#include "core/app.h"

namespace wsp {

struct BuiltinPack {
  const char* id;
  const char* emoji;
  const char* label;
};

extern const BuiltinPack BUILTIN_PACKS[6];

struct PackCatalogEntry {
  std::string id;
  std::string name;
  bool operator==(const PackCatalogEntry&) const = default;
};

// (pack id, skin name) per registry entry in key order; the name is empty unless the bundle has a
// text at skin.name.
std::vector<std::pair<std::string, std::string>> installed_skin_list(App& app);

std::vector<PackCatalogEntry> pack_catalog(App& app);

// Byte-wise: no case folding, no UUID normalisation.
bool pack_is_known(App& app, const std::string& id);

// What a skin's pack id begins with.
inline constexpr std::string_view kSkinPackPrefix = "skin-";

// A skin's one pack id, whatever form its UUID came in: "skin-" and the lower-case hyphenated form.
std::string skin_pack_id(const Uuid& id);

// A pack id that names a skin by another form of its UUID, as that skin's one pack id; any other id as
// it is.
std::string canonical_pack_id(std::string_view pack_id);

}  // namespace wsp
