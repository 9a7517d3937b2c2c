// Page command arguments: each decoder gives a value exactly when the key holds one of its kind, that value
// put back under the key decodes to itself, and its errors name the command and the key; the dispatcher
// answers each request it takes exactly once, and leaves the others unanswered.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "app/commands.h"
#include "base/json_read.h"
#include "property.h"
#include "shell/fake/fake_shell.h"

using namespace wsp;
using wsp::fuzz::printable;

namespace {

const char* const kNames[] = {"skin_bundle", "skin_board", "skin_invite", "shortcut_save", "shortcut_record", "other"};
const char* const kSkin = "skin-0b5e1d1e-0000-4000-8000-000000000000";

// One application for the whole run: the dispatcher keeps nothing between requests.
App& the_app() {
  static FakeShell shell;
  static AppHandle app = [] {
    auto a = std::make_shared<App>(shell, AppSettings::defaults());
    a->skins.lock()->emplace(kSkin, skins::Entry{{"0b5e1d1e-0000-4000-8000-000000000000", 3, "d", 3}, Json{{"a", 1}}});
    return a;
  }();
  return *app;
}

const Json* held(const Json& args, const std::string& key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

CommandRequest request(const std::string& name, Json args) {
  CommandRequest req;
  req.name = name;
  req.args = std::move(args);
  req.window_label = "settings";
  return req;
}

void check_error(const Error& e, const std::string& name, const std::string& key) {
  std::string head = "invalid args `" + key + "` for command `" + name + "`: ";
  WSP_PROPERTY(e.message.rfind(head, 0) == 0, e.message);
}

void check_decoders(const std::string& name, const std::string& key, const Json& args) {
  CommandRequest req = request(name, args);
  const Json* v = held(args, key);

  auto s = arg_string(req, key);
  WSP_PROPERTY(s.has_value() == (v && v->is_string()), args.dump());
  if (s) {
    WSP_PROPERTY(*s == v->get<std::string>(), args.dump());
    auto again = arg_string(request(name, Json{{key, *s}}), key);
    WSP_PROPERTY(again && *again == *s, printable(*s));
  } else {
    check_error(s.error(), name, key);
  }

  auto b = arg_bool(req, key);
  WSP_PROPERTY(b.has_value() == (v && v->is_boolean()), args.dump());
  if (!b) check_error(b.error(), name, key);

  auto m = arg_string_map(req, key);
  bool all_strings = v && v->is_object();
  if (all_strings) {
    for (const auto& member : v->items()) all_strings = all_strings && member.value().is_string();
  }
  WSP_PROPERTY(m.has_value() == all_strings, args.dump());
  if (m) {
    WSP_PROPERTY(m->size() == v->size(), args.dump());
    Json back = Json::object();
    for (const auto& [k, text] : *m) back[k] = text;
    WSP_PROPERTY(back == *v, args.dump());
    auto again = arg_string_map(request(name, Json{{key, back}}), key);
    WSP_PROPERTY(again && *again == *m, args.dump());
  } else {
    check_error(m.error(), name, key);
  }
}

void check_dispatch(const std::string& name, const Json& args) {
  App& app = the_app();
  auto answers = std::make_shared<int>(0);
  auto resolved = std::make_shared<Json>();
  CommandRequest req = request(name, args);
  req.responder = Responder([answers, resolved](bool ok, Json value) {
    ++*answers;
    if (ok) *resolved = std::move(value);
  });
  bool taken = dispatch_ipc_command(app, req);
  static_cast<FakeShell&>(app.shell).run_tasks();
  WSP_PROPERTY(*answers == (taken ? 1 : 0), name + " " + args.dump());
  WSP_PROPERTY(taken == (name != "other"), name);
  if (name == "skin_bundle" && held(args, "id") && (*held(args, "id")) == kSkin) {
    WSP_PROPERTY(*resolved == (Json{{"a", 1}}), resolved->dump());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string name = in.PickValueInArray(kNames);
  std::string key = in.ConsumeRandomLengthString(16);
  std::string text = in.ConsumeRemainingBytesAsString();
  auto args = read_json(text);
  if (!args) return 0;
  check_decoders(name, key, *args);
  check_decoders(name, "id", *args);
  check_dispatch(name, *args);
  return 0;
}
