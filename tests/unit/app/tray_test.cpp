// The tray menu model, the "wsp:state" snapshot, and the settings window's events.
#include "app/tray.h"

#include <gtest/gtest.h>

#include "app/effects.h"
#include "app/settings_window.h"
#include "app/startup.h"
#include "shortcuts/actions.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

// Two skin ids that differ from the built-in pack ids. The "skin-" prefix is kept because it is
// part of the pack id that the menu and the snapshot carry.
const std::string kSkinA = "skin-0a000000-0000-4000-8000-000000000001";
const std::string kSkinB = "skin-b0000000-0000-4000-8000-000000000002";

// An aggregate MenuItem takes its fields in the order kind, id, text and checked. Plain items and
// separators leave checked at its default.
MenuItem item(const std::string& id, const std::string& text) { return {MenuItem::Kind::Item, id, text}; }
MenuItem check(const std::string& id, const std::string& text, bool on) { return {MenuItem::Kind::Check, id, text, on}; }
MenuItem sep() { return {MenuItem::Kind::Separator, "", ""}; }

// Gives the six built-in pack rows in menu order, each with the "pack:" prefix. Only the row whose
// id equals `checked` is ticked, so "" ticks none.
Menu builtin_packs(const std::string& checked) {
  Menu m;
  const std::pair<const char*, const char*> packs[] = {
      {"brand", "✨  默认"},    {"orange", "🍊  橘子"}, {"poop", "💩  恶搞1"},
      {"gun", "🔫  恶搞2"},     {"zen", "🧘  佛系"},    {"plain", "🖱\uFE0F  素颜"},
  };
  for (auto [id, name] : packs) m.push_back(check(std::string("pack:") + id, name, checked == id));
  return m;
}

// Gives the whole tray layout: the toggle row, a separator, the pack rows, a separator, the
// sensitivity item, five check rows, a separator and four items. With the six built-in packs that
// is 2 + 6 + 1 + 1 + 5 + 1 + 4 = 20 rows.
Menu expected_menu(const std::string& toggle, const Menu& packs, const std::array<std::string, 4>& features,
                   const std::array<bool, 5>& on) {
  Menu m = {item("toggle_enabled", toggle), sep()};
  m.insert(m.end(), packs.begin(), packs.end());
  Menu rest = {sep(),
               item("sensitivity", "修改灵敏度…"),
               check("sel_hi", features[0], on[0]),
               check("hide_real", features[1], on[1]),
               check("precision", features[2], on[2]),
               check("spotlight", features[3], on[3]),
               check("present_auto", "放映时自动打开演示模式", on[4]),
               sep(),
               item("settings", "设置（打开主界面）"),
               item("check_update", "检查更新"),
               item("website", "产品官网"),
               item("quit", "退出")};
  m.insert(m.end(), rest.begin(), rest.end());
  return m;
}

using TrayTest = test::CoreTest;

// Before any apply, the running state has no pack, so no row is ticked and the snapshot's "pack"
// is "". The saved preferences still name "brand".
TEST_F(TrayTest, MenuBeforeTheFirstApplyChecksNoPack) {
  EXPECT_EQ(shell().tray_menu("main"),
            expected_menu("开启特效", builtin_packs(""), {"划词高亮", "隐藏真实光标", "精准模式", "演示模式"},
                          {false, false, false, false, false}));
  EXPECT_EQ(build_state_snapshot(app())["pack"], "");
  EXPECT_EQ(build_state_snapshot(app())["preferences"]["pack"], "brand");
}

// kSkinB is added before kSkinA, yet the expected menu lists A before B. The order does not follow
// the order in which the skins were added.
TEST_F(TrayTest, MenuRowsForEffectsOnAndOffWithAndWithoutHints) {
  add_skin(kSkinB, {{"skin", {{"name", "乙"}}}});
  add_skin(kSkinA, {{"skin", {{"name", "甲"}}}});
  Settings saved;
  saved.pack = kSkinB;
  saved.precision = true;
  saved.present_auto = true;
  app().settings.replace(saved);
  apply_saved_settings(app());

  Menu packs = builtin_packs("");
  packs.push_back(check("pack:" + kSkinA, "甲", false));
  packs.push_back(check("pack:" + kSkinB, "乙", true));
  EXPECT_EQ(shell().tray_menu("main"),
            expected_menu("暂停特效", packs, {"划词高亮", "隐藏真实光标", "精准模式", "演示模式"},
                          {false, false, true, false, true}));

  // Registered hints; spotlight's binding failed to register, sel_hi was bound by the editor.
  app().shortcuts.with([](shortcuts::Runtime& rt) {
    // A hint appears only for an action found in `registered`. Spotlight has a binding but no
    // registration, so its row gets no hint. "cycle" is registered but has no row.
    rt.bindings = shortcuts::default_shortcut_bindings();
    rt.registered = {{"toggle_enabled", "Alt+Super+KeyX"}, {"hide_real", "Alt+Super+KeyH"},
                     {"precision", "Alt+Super+KeyF"}, {"sel_hi", "Ctrl+Shift+Digit1"},
                     {"cycle", "Alt+Super+KeyC"}};
  });
  // After this call every check is off and the toggle reads "开启特效" instead of "暂停特效". The hints
  // keep four spaces before the key, which is shown without its "Key"/"Digit" prefix:
  // "Ctrl+Shift+Digit1" becomes "Ctrl+Shift+1".
  disable_all_effects(app());
  EXPECT_EQ(shell().tray_menu("main"),
            expected_menu("开启特效    Alt+Super+X", packs,
                          {"划词高亮    Ctrl+Shift+1", "隐藏真实光标    Alt+Super+H", "精准模式    Alt+Super+F", "演示模式"},
                          {false, false, false, false, false}));
}

TEST_F(TrayTest, SnapshotHoldsRunningFlagsPreferencesSkinsAndShortcuts) {
  add_skin(kSkinA, {{"skin", {{"name", "甲"}}}});
  Settings saved;
  saved.lerp = 0.3;
  saved.scale = 2.0;
  saved.pack = "zen";
  app().settings.replace(saved);
  apply_saved_settings(app());
  // The running "spotlight" becomes true while preferences.spotlight stays false. The snapshot
  // keeps both sets of flags apart.
  set_spotlight(app(), true, true);  // presentation detection
  shell().autostart_now = true;
  app().shortcuts.with([](shortcuts::Runtime& rt) {
    rt.bindings = shortcuts::default_shortcut_bindings();
    // An emptied binding with an error shows up in both the snapshot's "bindings" and its
    // "errors". "defaults" still carries the original binding.
    rt.bindings["cycle"] = "";
    rt.errors["cycle"] = "冲突";
  });
  app().config.website = "http://127.0.0.1:8123";
  refresh_tray_and_state(app());

  Json defaults = Json::object();
  for (auto& [k, v] : shortcuts::default_shortcut_bindings()) defaults[k] = v;
  Json bindings = defaults;
  bindings["cycle"] = "";
  Json expected = {
      {"autostart", true},
      {"enabled", true},
      {"hide_real", false},
      {"lerp", 0.3},
      {"pack", "zen"},
      {"precision", false},
      {"preferences",
       {{"enabled", true}, {"hide_real", false}, {"lerp", 0.3}, {"pack", "zen"}, {"precision", false},
        {"present_auto", false}, {"scale", 2.0}, {"sel_hi", false}, {"spotlight", false}}},
      {"present_auto", false},
      {"scale", 2.0},
      {"sel_hi", false},
      {"shortcuts", {{"bindings", bindings}, {"defaults", defaults}, {"errors", {{"cycle", "冲突"}}}, {"mac", true}}},
      {"skins", Json::array({Json::array({kSkinA, "甲"})})},
      {"spotlight", true},
      {"version", WSP_VERSION},
      {"website", "http://127.0.0.1:8123"},
  };
  EXPECT_EQ(last_state(), expected);
  // Keys come out sorted.
  EXPECT_EQ(shell().events_named("wsp:state").back().payload, expected.dump());
  auto menu = *shell().tray_menu("main");
  // Counting from the end: quit -1, website -2, check_update -3, settings -4, separator -5,
  // present_auto -6, spotlight -7. The row is ticked from the running flag, not from the
  // preference.
  EXPECT_EQ(menu[menu.size() - 7], check("spotlight", "演示模式", true));

  // A failing autostart query is reported as false, not as an error.
  shell().autostart_query_fails = true;
  EXPECT_EQ(build_state_snapshot(app())["autostart"], false);
}

// The tray is rebuilt only on refresh: adding a skin leaves 20 rows. After the refresh there are
// 21, and the skin row lands at index 8, right after the toggle, the separator and the six
// built-in packs. Its name is "" because its bundle has none.
TEST_F(TrayTest, ANewSkinShowsUpAtTheNextRefresh) {
  apply_saved_settings(app());
  add_skin(kSkinA, Json::object());
  EXPECT_EQ(shell().tray_menu("main")->size(), 20u);
  refresh_tray_and_state(app());
  auto menu = *shell().tray_menu("main");
  ASSERT_EQ(menu.size(), 21u);
  EXPECT_EQ(menu[8], check("pack:" + kSkinA, "", false));
  EXPECT_EQ(last_state()["skins"], Json::array({Json::array({kSkinA, ""})}));
}

// No tray was ever created here, so the refresh sets no menu and still sends the state.
TEST(TrayRefresh, WithoutTheTrayOnlyTheSnapshotIsSent) {
  test::TestApp t;
  refresh_tray_and_state(*t.app);
  EXPECT_EQ(test::describe(t.shell.events()), std::vector<std::string>{"wsp:state"});
  EXPECT_EQ(t.shell.tray_menu_sets, 0);
}

// Closing the settings window hides it and cancels the close. Losing focus does not hide it, and
// other windows' close requests are left alone.
TEST_F(TrayTest, SettingsWindowEventsAndSecondLaunch) {
  configure_shell(app());
  show_settings_window(app());
  auto visible = [&] { return settings_visible(); };

  WindowEvent lost{"settings", WindowEvent::Kind::FocusLost};
  shell().deliver_window_event(lost);
  EXPECT_TRUE(visible());

  WindowEvent other{"overlay", WindowEvent::Kind::CloseRequested};
  shell().deliver_window_event(other);
  EXPECT_FALSE(other.prevent_close);

  WindowEvent close{"settings", WindowEvent::Kind::CloseRequested};
  shell().deliver_window_event(close);
  EXPECT_TRUE(close.prevent_close);
  EXPECT_FALSE(visible());

  // The tray still works, and so does a second launch given "--autostart".
  shell().click_tray_item("settings");
  EXPECT_TRUE(visible());
  (void)shell().windows().hide("settings");
  shell().clear_events();
  // A second launch, even one given "--autostart", shows and focuses the settings window and sends
  // no event.
  shell().second_launch({"--autostart"}, "/");
  EXPECT_TRUE(visible());
  {
    // The window records are read under the shell's window mutex.
    std::lock_guard<std::mutex> l(shell().window_mutex());
    EXPECT_TRUE(shell().window_records.at("settings").focused);
  }
  EXPECT_TRUE(shell().events().empty());
}

}  // namespace
}  // namespace wsp::test
