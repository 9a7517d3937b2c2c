#include "app/commands.h"

namespace wsp {

namespace {

// Stands in for a command whose body has not been built yet, so the page gets a plain answer.
std::string not_available(const std::string& command) { return "暂不支持此操作：" + command; }

Result<Json> skin_bundle_body(App& app, const std::string& id) {
  auto reg = app.skins.lock();
  auto it = reg->find(id);
  if (it == reg->end()) return fail("皮肤不存在", ErrorKind::NotFound);
  return it->second.bundle;
}

Result<Json> skin_board_body(App& app, const std::string& id) {
  auto reg = app.skins.lock();
  auto it = reg->find(id);
  if (it == reg->end()) return fail("皮肤不存在", ErrorKind::NotFound);
  const auto& e = it->second;
  // "received" is the stored revision, as the work card reads it.
  return Json{{"bundle", e.bundle}, {"id", e.version.id}, {"received", e.version.revision},
              {"revision", e.version.revision}};
}

void answer(const CommandRequest& req, const Result<Json>& r) {
  if (r) {
    req.responder.resolve(*r);
  } else {
    req.responder.reject(r.error().message);
  }
}

}  // namespace

bool dispatch_ipc_command(App& app, CommandRequest& req) {
  if (req.name == "skin_invite") {
    app.shell.spawn_task([req = std::move(req)] { req.responder.reject(not_available("skin_invite")); });
    return true;
  }
  if (req.name == "skin_bundle" || req.name == "skin_board") {
    auto id = arg_string(req, "id");
    if (!id) {
      req.responder.reject(id.error().message);
      return true;
    }
    answer(req, req.name == "skin_bundle" ? skin_bundle_body(app, *id) : skin_board_body(app, *id));
    return true;
  }
  if (req.name == "shortcut_save") {
    auto bindings = arg_string_map(req, "bindings");
    req.responder.reject(bindings ? not_available(req.name) : bindings.error().message);
    return true;
  }
  if (req.name == "shortcut_record") {
    auto recording = arg_bool(req, "recording");
    req.responder.reject(recording ? not_available(req.name) : recording.error().message);
    return true;
  }
  return false;
}

}  // namespace wsp
