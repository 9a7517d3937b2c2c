/*
 * Builds the list of choosable packs: the six fixed packs first, each shown as its emoji, two
 * spaces and its label, then one entry per registry key in key order, named by the bundle's
 * skin.name. Lookups scan that list afresh each time, and canonical_pack_id rewrites a skin pack
 * id through UUID parsing so one skin has one id.
 */
#include "skins/catalog.h"

namespace wsp {

const BuiltinPack BUILTIN_PACKS[6] = {
    {"brand", "\u2728", "默认"},
    {"orange", "\U0001F34A", "橘子"},
    {"poop", "\U0001F4A9", "恶搞1"},
    {"gun", "\U0001F52B", "恶搞2"},
    {"zen", "\U0001F9D8", "佛系"},
    // The variation selector asks for the emoji rendering of the mouse.
    {"plain", "\U0001F5B1\uFE0F", "素颜"},
};

std::vector<std::pair<std::string, std::string>> installed_skin_list(App& app) {
  std::vector<std::pair<std::string, std::string>> out;
  // The lock is held only while names are copied out, so nothing returned refers into the
  // registry.
  auto reg = app.skins.lock();
  for (const auto& [key, entry] : *reg) {
    std::string name;
    const auto& b = entry.bundle;
    if (b.is_object()) {
      auto skin = b.find("skin");
      if (skin != b.end() && skin->is_object()) {
        auto n = skin->find("name");
        if (n != skin->end() && n->is_string()) name = n->get<std::string>();
      }
    }
    out.emplace_back(key, std::move(name));
  }
  return out;
}

std::vector<PackCatalogEntry> pack_catalog(App& app) {
  // The registry lock is taken and released inside, before the rest is built.
  auto skins = installed_skin_list(app);
  std::vector<PackCatalogEntry> out;
  out.reserve(6 + skins.size());
  // For {"orange", emoji, label} the entry is id "orange" and the name emoji + "  " + label.
  for (const auto& p : BUILTIN_PACKS) out.push_back({p.id, std::string(p.emoji) + "  " + p.label});
  for (auto& [id, name] : skins) out.push_back({std::move(id), std::move(name)});
  return out;
}

bool pack_is_known(App& app, const std::string& id) {
  for (const auto& e : pack_catalog(app)) {
    if (e.id == id) return true;
  }
  return false;
}

std::string skin_pack_id(const Uuid& id) { return std::string(kSkinPackPrefix) + uuid_text(id); }

std::string canonical_pack_id(std::string_view pack_id) {
  // An id shorter than the prefix fails this test, since substr then yields the whole id.
  if (pack_id.substr(0, kSkinPackPrefix.size()) == kSkinPackPrefix) {
    // For example, "skin-" with an upper-case UUID comes back with the lower-case form; a tail
    // that does not parse leaves the id unchanged.
    if (auto id = parse_uuid(pack_id.substr(kSkinPackPrefix.size()))) return skin_pack_id(*id);
  }
  return std::string(pack_id);
}

}  // namespace wsp
