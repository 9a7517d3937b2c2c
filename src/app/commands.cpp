#include "app/commands.h"

#include "shortcuts/registration.h"
#include "skins/service.h"
#include "skins/store.h"

namespace wsp {

namespace {

void answer(const CommandRequest& req, const Result<Json>& r) {
  if (r) {
    req.responder.resolve(*r);
  } else {
    req.responder.reject(r.error().message);
  }
}

// The two shortcut commands answer null on success.
void answer_status(const CommandRequest& req, const Status& st) {
  if (st) {
    req.responder.resolve(nullptr);
  } else {
    req.responder.reject(st.error().message);
  }
}

}  // namespace

bool dispatch_ipc_command(App& app, CommandRequest& req) {
  if (req.name == "skin_invite") {
    // The invitation talks to the service: never on the thread that delivered the request.
    app.shell.spawn_task([h = app.handle(), req = std::move(req)] {
      auto code = skins::skin_invite(*h, req.window_label);
      answer(req, code ? Result<Json>(Json(*code)) : Result<Json>(fail(code.error())));
    });
    return true;
  }
  if (req.name == "skin_bundle" || req.name == "skin_board") {
    auto id = arg_string(req, "id");
    if (!id) {
      req.responder.reject(id.error().message);
      return true;
    }
    answer(req, req.name == "skin_bundle" ? skins::skin_bundle(app, *id) : skins::skin_board(app, *id));
    return true;
  }
  if (req.name == "shortcut_save") {
    auto bindings = arg_string_map(req, "bindings");
    if (!bindings) {
      req.responder.reject(bindings.error().message);
      return true;
    }
    answer_status(req, shortcuts::save_shortcuts(app, shortcuts::BindingMap(bindings->begin(), bindings->end())));
    return true;
  }
  if (req.name == "shortcut_record") {
    auto recording = arg_bool(req, "recording");
    if (!recording) {
      req.responder.reject(recording.error().message);
      return true;
    }
    answer_status(req, shortcuts::set_shortcut_recording(app, *recording));
    return true;
  }
  return false;
}

}  // namespace wsp
