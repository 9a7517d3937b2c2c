#include "app/tray.h"

#include "app/actions.h"
#include "shortcuts/actions.h"
#include "shortcuts/tray_hints.h"
#include "skins/catalog.h"

namespace wsp {

namespace {

Json settings_json(const Settings& s) {
  Json out = Json::object();
  for (const auto& field : kSettingsFields) {
    std::visit([&](auto member) { out[field.key] = s.*member; }, field.member);
  }
  return out;
}

Json string_map(const std::map<std::string, std::string>& m) {
  Json out = Json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

MenuItem item(std::string id, std::string text) { return {MenuItem::Kind::Item, std::move(id), std::move(text)}; }
MenuItem check(std::string id, std::string text, bool on) {
  return {MenuItem::Kind::Check, std::move(id), std::move(text), on};
}
MenuItem separator() { return {MenuItem::Kind::Separator, "", ""}; }

}  // namespace

AppState running_flags(App& app) {
  return app.state.with([](AppState& s) {
    AppState c = s;
    c.pointerveil_child.reset();
    c.caretscout_child.reset();
    return c;
  });
}

Json build_state_snapshot(App& app) {
  // Each value under its own lock, released before the next is taken.
  AppState st = running_flags(app);
  auto [lerp, scale] = app.settings.with([](Settings& s) { return std::make_pair(s.lerp, s.scale); });
  auto autostart = app.shell.system().autostart_enabled();
  Settings prefs = app.settings.copy();
  Json skins = Json::array();
  for (auto& [id, name] : installed_skin_list(app)) skins.push_back(Json::array({id, name}));
  Json shortcuts = app.shortcuts.with([](shortcuts::Runtime& rt) {
    return Json{{"bindings", string_map(rt.bindings)},
                {"errors", string_map(rt.errors)},
                {"defaults", string_map(shortcuts::default_shortcut_bindings())},
                {"mac", true}};
  });

  // nlohmann's objects keep their keys sorted byte-wise.
  return Json{{"enabled", st.enabled},
              {"pack", st.pack},
              {"hide_real", st.hide_real},
              {"spotlight", st.spotlight},
              {"present_auto", st.present_auto},
              {"sel_hi", st.sel_hi},
              {"precision", st.precision},
              {"autostart", autostart.has_value() && *autostart},
              {"lerp", lerp},
              {"scale", scale},
              {"preferences", settings_json(prefs)},
              {"skins", std::move(skins)},
              {"version", app.version},
              {"shortcuts", std::move(shortcuts)},
              // The settings page builds the skin-making guide's address from it.
              {"website", app.config.website}};
}

void emit_state_snapshot(App& app) { (void)app.shell.emit(EventTarget::any(), "wsp:state", build_state_snapshot(app)); }

Menu build_tray_menu(App& app) {
  // Gather first, one lock at a time, so every text and check mark comes from one state.
  AppState st = running_flags(app);
  std::string toggle = menu_label_with_shortcut(app, "toggle_enabled", st.enabled ? "暂停特效" : "开启特效");
  std::string sel_hi = menu_label_with_shortcut(app, "sel_hi", "划词高亮");
  std::string hide_real = menu_label_with_shortcut(app, "hide_real", "隐藏真实光标");
  std::string precision = menu_label_with_shortcut(app, "precision", "精准模式");
  std::string spotlight = menu_label_with_shortcut(app, "spotlight", "演示模式");
  auto catalog = pack_catalog(app);

  Menu m;
  m.push_back(item("toggle_enabled", toggle));
  m.push_back(separator());
  for (auto& e : catalog) m.push_back(check("pack:" + e.id, e.name, e.id == st.pack));
  m.push_back(separator());
  m.push_back(item("sensitivity", "修改灵敏度…"));
  m.push_back(check("sel_hi", sel_hi, st.sel_hi));
  m.push_back(check("hide_real", hide_real, st.hide_real));
  m.push_back(check("precision", precision, st.precision));
  m.push_back(check("spotlight", spotlight, st.spotlight));
  m.push_back(check("present_auto", "放映时自动打开演示模式", st.present_auto));
  m.push_back(separator());
  m.push_back(item("settings", "设置（打开主界面）"));
  m.push_back(item("check_update", "检查更新"));
  m.push_back(item("website", "产品官网"));
  m.push_back(item("quit", "退出"));
  return m;
}

void refresh_tray_and_state(App& app) {
  if (app.shell.tray().exists("main")) (void)app.shell.tray().set_menu("main", build_tray_menu(app));
  emit_state_snapshot(app);
}

Status create_main_tray(App& app) {
  TraySpec spec;
  spec.id = "main";
  spec.png = tray_icon_png();
  spec.menu = build_tray_menu(app);
  spec.on_menu_event = [handle = app.handle()](const std::string& id) { on_tray_menu_event(*handle, id); };
  return app.shell.tray().create(std::move(spec));
}

void on_tray_menu_event(App& app, const std::string& item_id) { handle_app_action(app, item_id); }

}  // namespace wsp
