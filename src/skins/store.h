#pragma once
// Installed skins: one file per skin in the skins folder of the configuration directory, and the
// skins registry in memory. The registry only grows or replaces entries; nothing removes a skin.

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "core/app.h"

namespace wsp::skins {

// Stored skin files are the bundle (at most 1,400,000 bytes as served) written back compact.
inline constexpr std::size_t kMaxSkinFile = 16u * 1024u * 1024u;

// Byte-wise key comparison; the pointer is valid while the registry's lock is held.
const Entry* skin_map_get(const Registry& map, const std::string& key);
// Returns the entry it replaced, for the caller to release (outside the lock).
std::optional<Entry> skin_map_insert(Registry& map, const std::string& key, Entry entry);

std::filesystem::path skins_folder(const std::filesystem::path& config_dir);

// The skin file through the atomic save, with its messages; mode 0600, the bundle's keys sorted.
Status save_skin_file(const std::filesystem::path& path, const Entry& entry);

// "wsp:skin_updated" to every window with the pack id.
Status emit_skin_updated(App& app, const std::string& pack_id);

// The first step of setup: the device id made sure of, every stored skin read and validated into the
// registry (stopping at the first bad file), the service client built and the skin agent started.
Status load_installed_skins(App& app);

// The command bodies: a copy of the stored bundle; the work card's object. "皮肤不存在" for any id that
// is not a registry key.
Result<Json> skin_bundle(App& app, const std::string& pack_id);
Result<Json> skin_board(App& app, const std::string& pack_id);

}  // namespace wsp::skins
