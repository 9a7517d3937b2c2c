#include "skins/agent.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/hex.h"
#include "base/json_read.h"
#include "base/uuid.h"
#include "skins/catalog.h"
#include "skins/records.h"
#include "skins/store.h"
#include "skins/validate.h"

namespace wsp::skins {

namespace {

HttpRequest request_for(HttpRequest::Method method, std::string url, const std::string& device_id) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  r.credential = device_id;
  return r;
}

std::string sha256_hex(const std::string& body) {
  std::array<std::uint8_t, 32> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
  return format_digest_hex(digest);
}

// Fetch, check and store one listed skin under `key`; the caller has found it not unchanged.
Status fetch_and_store(App& app, ServiceClient& client, const std::string& prefix, const std::string& device_id,
                       const Version& listed, const std::string& canonical, const std::string& key) {
  HttpRequest get = request_for(HttpRequest::Method::Get, prefix + "/get/" + canonical, device_id);
  get.max_body = kMaxBundleBytes;
  get.too_large = "作品过大";
  auto reply = client.send(get);
  if (!reply) return fail(reply.error());
  if (sha256_hex(reply->body) != listed.digest) return fail("皮肤版本已变化或内容校验失败", ErrorKind::InvalidData);
  auto bundle = read_json(reply->body);
  if (!bundle) return fail(bundle.error());
  Entry entry{listed, std::move(*bundle)};
  if (auto st = validate_skin_bundle(entry); !st) return st;
  auto dir = app_config_dir(app);
  if (!dir) return fail(dir.error());
  if (auto st = save_skin_file(skins_folder(*dir) / (canonical + ".json"), entry); !st) return st;
  std::optional<Entry> replaced = app.skins.with([&](Registry& r) { return skin_map_insert(r, key, std::move(entry)); });
  replaced.reset();  // released outside the lock
  (void)emit_skin_updated(app, key);
  return ok();
}

std::size_t registry_size(App& app) {
  return app.skins.with([](Registry& r) { return r.size(); });
}

// Every tray and state refresh lists all skins, so one per stored skin makes a long first sync cost the
// square of its length. A pass refreshes after its first stored skin, then whenever as many more have
// been stored as the registry held at the last refresh, and at its end: together its refreshes list
// about twice the skins the registry ends with at most, and a skin stored alone shows at once.
class RefreshBatch {
 public:
  explicit RefreshBatch(App& app) : app_(app), due_(std::max<std::size_t>(1, registry_size(app))) {}
  void stored() {
    if (++pending_ >= due_) flush();
  }
  void flush() {
    if (pending_ == 0) return;
    app_.hooks.refresh_tray_and_state();
    pending_ = 0;
    due_ = std::max<std::size_t>(1, registry_size(app_));
  }

 private:
  App& app_;
  std::size_t due_;
  std::size_t pending_ = 0;
};

Status sync_entry(App& app, ServiceClient& client, const std::string& prefix, const std::string& device_id,
                  const Version& listed, RefreshBatch& batch) {
  auto id = parse_uuid(listed.id);
  if (!id) return fail(id.error());
  const std::string canonical = uuid_text(*id);
  const std::string key = skin_pack_id(*id);
  bool unchanged = app.skins.with([&](Registry& r) {
    const Entry* e = skin_map_get(r, key);
    return e && e->version.revision == listed.revision && e->version.digest == listed.digest;
  });
  if (!unchanged) {
    if (auto st = fetch_and_store(app, client, prefix, device_id, listed, canonical, key); !st) return st;
    batch.stored();
  }
  if (listed.received != listed.revision) {
    HttpRequest receipt = request_for(HttpRequest::Method::Post, prefix + "/received", device_id);
    receipt.json_body = version_text(listed);
    if (auto reply = client.send(receipt); !reply) return fail(reply.error());
  }
  return ok();
}

bool agent_file_exists(App& app) {
  auto dir = app_config_dir(app);
  if (!dir) return false;
  struct stat st {};
  return ::stat(skin_agent_path(*dir).c_str(), &st) == 0;
}

}  // namespace

std::string format_digest_hex(const std::array<std::uint8_t, 32>& digest) {
  std::string out;
  out.reserve(64);
  append_hex(out, digest.data(), digest.size());
  return out;
}

Status skin_sync_pass(App& app, ServiceClient& client, const std::string& device_id) {
  const std::string prefix = service_base_url(app) + "/skins/v1";
  auto listed = client.send(request_for(HttpRequest::Method::Get, prefix + "/list", device_id));
  if (!listed) return fail(listed.error());
  auto versions = read_version_list(listed->body);
  if (!versions) return fail("error decoding response body: " + versions.error().message, ErrorKind::InvalidData);

  std::string errors;
  ErrorKind kind = ErrorKind::Failed;
  RefreshBatch batch(app);
  for (const Version& v : *versions) {
    if (auto st = sync_entry(app, client, prefix, device_id, v, batch); !st) {
      if (!errors.empty()) errors += '\n';
      errors += v.id + " " + st.error().message;
      kind = st.error().kind;
    }
  }
  batch.flush();
  if (!errors.empty()) return fail(errors, kind);
  return ok();
}

void skin_agent_cycle(App& app, ServiceClient& client) {
  if (!agent_file_exists(app)) return;
  Status result = ok();
  auto dir = app_config_dir(app);
  auto device = dir ? read_skin_device_id(*dir) : Result<std::string>(fail(dir.error()));
  if (!device) {
    result = fail(device.error());
  } else {
    result = skin_sync_pass(app, client, *device);
  }
  if (!result) (void)app.shell.emit(EventTarget::to_label("settings"), "wsp:skin_error", Json(result.error().message));
}

void skin_agent_poll_loop(const AppHandle& app, ServiceClient& client,
                          const std::function<bool(std::chrono::milliseconds)>& sleep) {
  do {
    skin_agent_cycle(*app, client);
  } while (sleep(kAgentPeriod));
}

void skin_agent_thread_main(const AppHandle& app, const std::shared_ptr<ServiceClient>& client) {
  skin_agent_poll_loop(app, *client, [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
    return true;
  });
}

Status start_skin_agent(App& app, std::shared_ptr<ServiceClient> client) {
  return app.shell.start_thread("skin-agent", [h = app.handle(), client = std::move(client)] { skin_agent_thread_main(h, client); });
}

}  // namespace wsp::skins
