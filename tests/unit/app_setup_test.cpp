// Setup's steps for the tray, the overlay-ready listener, the apply, the page listeners and the
// first snapshot.
#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/test_app.h"

namespace wsp {
namespace {

class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    WindowOptions settings;
    settings.page = "settings.html";
    settings.visible = false;
    (void)t.shell.build_window("settings", settings);
    DisplayInfo main{0, 0, 1920, 1080, 1.0};
    t.shell.display_list = {main};
    t.shell.main_display_info = main;
    configure_shell(*t.app);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : t.shell.events()) out.push_back(e.name + " " + e.payload);
    return out;
  }
  static std::ptrdiff_t index_of(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : it - v.begin();
  }
  test::TestApp t;
};

TEST_F(SetupTest, BringsUpTrayAppliesListensAndEndsWithPackAndState) {
  ASSERT_TRUE(setup_app(*t.app));

  ASSERT_TRUE(t.shell.has_tray("main"));
  auto menu = *t.shell.tray_menu("main");
  EXPECT_EQ(menu[0].text, "暂停特效");
  EXPECT_TRUE(menu[2].checked) << "pack:brand";

  auto ev = names();
  auto lerp = index_of(ev, "wsp:lerp 0.55"), scale = index_of(ev, "wsp:scale 1.0"),
       enabled = index_of(ev, "wsp:enabled true");
  ASSERT_TRUE(lerp >= 0 && scale > lerp && enabled > scale) << testing::PrintToString(ev);
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], "wsp:pack \"brand\"");
  EXPECT_EQ(ev.back().substr(0, 10), "wsp:state ");
  EXPECT_FALSE(std::filesystem::exists(t.config() / "settings.json"));

  // The listeners are there: a page asking for the state, an overlay page announcing itself, the tray.
  t.shell.clear_events();
  t.shell.fire_event("settings", "wsp:ui_request", "{}");
  EXPECT_EQ(t.shell.events_named("wsp:state").size(), 1u);
  t.shell.fire_event("overlay-1", "wsp:overlay_ready", "\"overlay-1\"");
  EXPECT_EQ(t.shell.events_named("wsp:lerp").at(0).target, "overlay-1");
  t.shell.fire_event("settings", "wsp:ui_pack", "\"zen\"");
  EXPECT_EQ(t.app->state.with([](AppState& s) { return s.pack; }), "zen");
  t.shell.click_tray_item("quit");
  EXPECT_EQ(t.shell.exit_code, 0);
}

TEST_F(SetupTest, UnknownSavedPackStillGoesOutLastWhileTheStateKeepsItEmpty) {
  test::write_text(t.config() / "settings.json", "{\"pack\":\"skin-0b5e1d1e-0000-4000-8000-000000000000\"}");
  ASSERT_TRUE(setup_app(*t.app));
  auto ev = t.shell.events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2].payload, "\"skin-0b5e1d1e-0000-4000-8000-000000000000\"");
  EXPECT_EQ(t.shell.events_named("wsp:pack").size(), 1u);
  EXPECT_EQ(Json::parse(ev.back().payload)["pack"], "");
}

TEST_F(SetupTest, ATrayThatCannotBeMadeFailsSetupBeforeTheSettingsAreRead) {
  t.shell.tray_fails = true;
  auto st = setup_app(*t.app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "tray refused by the fake");
  EXPECT_TRUE(t.shell.events_named("wsp:lerp").empty());
  t.shell.fire_event("settings", "wsp:ui_request", "{}");
  EXPECT_TRUE(t.shell.events_named("wsp:state").empty());
}

}  // namespace
}  // namespace wsp
