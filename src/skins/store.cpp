#include "skins/store.h"

#include "base/atomic_save.h"
#include "base/file_read.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "skins/agent.h"
#include "skins/catalog.h"
#include "skins/records.h"
#include "skins/service.h"
#include "skins/validate.h"

namespace wsp::skins {

namespace {

// The part after the last dot, when there is one and the name does not merely begin with it.
std::optional<std::string> extension_of(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

Unexpected unknown_skin() { return fail("皮肤不存在", ErrorKind::NotFound); }

}  // namespace

const Entry* skin_map_get(const Registry& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::optional<Entry> skin_map_insert(Registry& map, const std::string& key, Entry entry) {
  auto it = map.find(key);
  if (it == map.end()) {
    map.emplace(key, std::move(entry));
    return std::nullopt;
  }
  std::optional<Entry> replaced = std::move(it->second);
  it->second = std::move(entry);
  return replaced;
}

std::filesystem::path skins_folder(const std::filesystem::path& config_dir) { return config_dir / "skins"; }

Status save_skin_file(const std::filesystem::path& path, const Entry& entry) {
  return write_atomic(path, [&] { return skin_file_text(entry); });
}

Status emit_skin_updated(App& app, const std::string& pack_id) {
  return app.shell.emit(EventTarget::any(), "wsp:skin_updated", Json(pack_id));
}

Status load_installed_skins(App& app) {
  auto dir = app_config_dir(app);
  if (!dir) return fail(dir.error());
  // 1. The device id exists from the first start on.
  if (auto id = load_or_create_skin_device_id(*dir); !id) return fail(id.error());

  // 2. The skins folder.
  const auto folder = skins_folder(*dir);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec.value()), ErrorKind::Io);

  // 3. Every "*.json" in the order the file system lists them; the first bad one stops start-up.
  Registry map;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return fail(os_error_text(ec.value()), ErrorKind::Io);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(os_error_text(ec.value()), ErrorKind::Io);
    std::string name = it->path().filename().string();
    if (!valid_utf8(name) || extension_of(name) != "json") continue;
    auto text = read_regular_file(it->path(), kMaxSkinFile);
    if (!text) return fail(text.error());
    auto entry = read_skin_file(*text);
    if (!entry) return fail(entry.error());
    if (auto st = validate_skin_bundle(*entry); !st) return st;
    // Under the skin's one key whatever form of its id the file holds (the agent stores the id as the
    // service listed it), so that the agent finds it there; of two files with one skin the later wins.
    auto id = parse_uuid(entry->version.id);
    if (!id) return fail(id.error());
    (void)skin_map_insert(map, skin_pack_id(*id), std::move(*entry));
  }
  if (ec) return fail(os_error_text(ec.value()), ErrorKind::Io);

  // 4. The registry, for every later user.
  app.skins.replace(std::move(map));

  // 5. The agent, with the client it keeps for its whole life.
  auto client = build_service_client();
  if (!client) return fail(client.error());
  return start_skin_agent(app, *client);
}

Result<Json> skin_bundle(App& app, const std::string& pack_id) {
  auto reg = app.skins.lock();
  const Entry* e = skin_map_get(*reg, pack_id);
  if (!e) return unknown_skin();
  return e->bundle;
}

Result<Json> skin_board(App& app, const std::string& pack_id) {
  auto reg = app.skins.lock();
  const Entry* e = skin_map_get(*reg, pack_id);
  if (!e) return unknown_skin();
  // "received" is the stored revision, as the work card reads it. The id is the key's, not the stored
  // text: the card hands it back as "skin-" and the id, which must name this skin.
  return Json{{"bundle", e->bundle}, {"id", pack_id.substr(kSkinPackPrefix.size())}, {"received", e->version.revision},
              {"revision", e->version.revision}};
}

}  // namespace wsp::skins
