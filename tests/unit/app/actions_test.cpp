// Page events and the action dispatcher: the toggle and pack paths, failing saves, ranges, the
// login item and the answer to a new overlay page.
#include "app/actions.h"
#include "base/atomic_save.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>

#include "app/effects.h"
#include "app/settings_store.h"
#include "app/tray.h"
#include "support/comma_locale.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

using Lines = std::vector<std::string>;
const std::string kSkin = "skin-6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";

class ActionsTest : public test::CoreTest {
 protected:
  ActionsTest() {
    listen_overlay_ready(app());
    listen_ui_request(app());
    listen_ui_enabled(app());
    listen_ui_pack(app());
    listen_ui_use_skin(app());
    listen_ui_toggle(app());
    listen_ui_quit(app());
    listen_ui_permissions(app());
    listen_ui_lerp(app());
    listen_ui_scale(app());
  }

  void fire(const std::string& name, const std::string& payload) { shell().fire_event("settings", name, payload); }
  Lines take() { return test::describe(shell().take_events()); }
  Settings saved_file() {
    auto s = parse_settings_text(test::read_text(t.config() / "settings.json"));
    EXPECT_TRUE(s.has_value());
    return s ? *s : Settings{};
  }
  void start_running() {
    apply_saved_settings(app());
    shell().clear_events();
  }
  struct Flags {
    std::string pack;
    bool enabled, hide_real, spotlight, spotlight_auto, present_auto, sel_hi, precision;
    bool operator==(const Flags&) const = default;
  };
  Flags flags() {
    return app().state.with([](AppState& s) {
      return Flags{s.pack, s.enabled, s.hide_real, s.spotlight, s.spotlight_auto, s.present_auto, s.sel_hi, s.precision};
    });
  }
};

TEST_F(ActionsTest, SwitchingAFeatureOnFromPausedEffectsResumesEverythingSaved) {
  Settings saved;
  saved.enabled = false;
  saved.spotlight = true;  // saved on, but paused
  app().settings.replace(saved);
  apply_saved_settings(app());
  shell().clear_events();

  handle_app_action(app(), "precision");
  Settings expected = saved;
  expected.enabled = true;
  expected.precision = true;
  EXPECT_EQ(app().settings.copy(), expected);
  EXPECT_EQ(saved_file(), expected);
  EXPECT_EQ(take(), (Lines{
                        "wsp:enabled * true",
                        "wsp:pack * \"brand\"",
                        "wsp:state",
                        "wsp:precision * true",
                        "wsp:state",
                        "wsp:state",
                        "wsp:spotlight * true",
                        "wsp:state",
                        "wsp:state",
                        "wsp:state",
                        "wsp:state",
                    }));
  EXPECT_EQ(flags(), (Flags{"brand", true, false, true, false, false, false, true}));
}

TEST_F(ActionsTest, PausingSavesOnlyEnabledAndSwitchingOffLeavesEnabled) {
  Settings saved;
  saved.spotlight = true;
  app().settings.replace(saved);
  start_running();

  handle_app_action(app(), "spotlight");  // off: enabled stays as it is
  saved.spotlight = false;
  EXPECT_EQ(saved_file(), saved);
  EXPECT_TRUE(flags().enabled);

  handle_app_action(app(), "precision");
  handle_app_action(app(), "toggle_enabled");
  saved.precision = true;
  saved.enabled = false;
  EXPECT_EQ(saved_file(), saved);
  EXPECT_EQ(flags(), (Flags{"brand", false, false, false, false, false, false, false}));

  fire("wsp:ui_enabled", "\"master\"");  // resumes, with precision saved on
  EXPECT_TRUE(app().settings.copy().enabled);
  EXPECT_EQ(flags(), (Flags{"brand", true, false, false, false, false, false, true}));
}

TEST_F(ActionsTest, ToggleSwitchesOffASpotlightThatPresentationDetectionTurnedOn) {
  start_running();
  set_spotlight(app(), true, true);
  Json state = last_state();
  EXPECT_EQ(state["spotlight"], true);
  EXPECT_EQ(state["preferences"]["spotlight"], false);
  shell().clear_events();

  fire("wsp:ui_toggle", "\"spotlight\"");
  EXPECT_FALSE(flags().spotlight);
  EXPECT_FALSE(app().settings.copy().spotlight);
  auto spot = shell().events_named("wsp:spotlight");
  ASSERT_EQ(spot.size(), 1u);
  EXPECT_EQ(spot[0].payload, "false");
}

TEST_F(ActionsTest, AFailingSaveReportsShowsSettingsAndChangesNothing) {
  add_skin(kSkin, {{"skin", {{"name", "S"}}}});
  start_running();
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"toggle from the tray", [&] { shell().click_tray_item("precision"); }},
      {"pack from the tray", [&] { shell().click_tray_item("pack:orange"); }},
      {"ui_toggle", [&] { fire("wsp:ui_toggle", "\"sel_hi\""); }},
      {"ui_enabled", [&] { fire("wsp:ui_enabled", "\"master\""); }},
      {"ui_pack", [&] { fire("wsp:ui_pack", "\"zen\""); }},
      {"ui_use_skin", [&] { fire("wsp:ui_use_skin", "\"" + kSkin + "\""); }},
      {"ui_lerp", [&] { fire("wsp:ui_lerp", "0.3"); }},
      {"ui_scale", [&] { fire("wsp:ui_scale", "2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    (void)shell().windows().hide("settings");
    Settings before = app().settings.copy();
    Flags running = flags();
    auto menu = shell().tray_menu("main");
    int sets = shell().tray_menu_sets;
    shell().clear_events();
    {
      // What a configuration folder that may not be written gives at the temporary file.
      testing_hooks::ScopedSaveFault fault(5, EACCES);
      c.act();
    }
    EXPECT_EQ(take(), (Lines{"wsp:operation_error * \"无法写入设置：Permission denied (os error 13)\""}));
    EXPECT_TRUE(settings_visible());
    EXPECT_EQ(app().settings.copy(), before);
    EXPECT_EQ(flags(), running);
    EXPECT_EQ(shell().tray_menu_sets, sets);
    EXPECT_EQ(shell().tray_menu("main"), menu);
    EXPECT_FALSE(std::filesystem::exists(t.config() / "settings.json"));
  }
}

TEST_F(ActionsTest, AConfigurationFolderThatCannotBeMadeFailsTheToggleTheSameWay) {
  start_running();
  // A regular file where the folder's parent should be: no user, root included, gets past it.
  test::write_text(t.config().parent_path(), "not a folder");
  handle_app_action(app(), "hide_real");
  auto errors = shell().events_named("wsp:operation_error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(Json::parse(errors[0].payload).get<std::string>().rfind("无法创建设置目录：", 0), 0u) << errors[0].payload;
  EXPECT_TRUE(shell().events_named("wsp:state").empty());
  EXPECT_FALSE(flags().hide_real);
}

TEST_F(ActionsTest, SensitivityAndSizeRanges) {
  struct Case {
    const char* event;
    const char* payload;
    std::optional<double> stored;     // accepted value
    const char* error;                // reported message, or none
  } cases[] = {
      {"wsp:ui_lerp", "0.15", 0.15, nullptr},
      {"wsp:ui_lerp", "1", 1.0, nullptr},
      {"wsp:ui_lerp", "0.149", {}, "灵敏度超出允许范围"},
      {"wsp:ui_lerp", "1.0001", {}, "灵敏度超出允许范围"},
      {"wsp:ui_lerp", "NaN", {}, "灵敏度超出允许范围"},
      {"wsp:ui_lerp", "1e400", {}, "灵敏度超出允许范围"},  // beyond a double: an infinity
      {"wsp:ui_lerp", "-1e400", {}, "灵敏度超出允许范围"},
      {"wsp:ui_lerp", "\"0.5\"", {}, nullptr},  // a JSON string of a number does nothing
      {"wsp:ui_lerp", "null", {}, nullptr},
      {"wsp:ui_lerp", "0.5 ", {}, nullptr},
      {"wsp:ui_scale", "2.5", 2.5, nullptr},
      {"wsp:ui_scale", "0.5", 0.5, nullptr},
      {"wsp:ui_scale", "2.51", {}, "光标大小超出允许范围"},
      {"wsp:ui_scale", "0.49", {}, "光标大小超出允许范围"},
      {"wsp:ui_scale", "1e400", {}, "光标大小超出允许范围"},
      {"wsp:ui_scale", "1e-400", {}, "光标大小超出允许范围"},  // below a double: zero
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.payload);
    Settings before = app().settings.copy();
    shell().clear_events();
    fire(c.event, c.payload);
    bool lerp = std::string(c.event) == "wsp:ui_lerp";
    Settings after = app().settings.copy();
    if (c.stored) {
      EXPECT_EQ(take(), (Lines{std::string(lerp ? "wsp:lerp" : "wsp:scale") + " * " + Json(*c.stored).dump()}));
      EXPECT_EQ(lerp ? after.lerp : after.scale, *c.stored);
      EXPECT_EQ(saved_file(), after);
    } else if (c.error) {
      EXPECT_EQ(take(), (Lines{std::string("wsp:operation_error * \"") + c.error + "\""}));
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(take(), Lines{});
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(ActionsTest, PackSelection) {
  add_skin(kSkin, {{"skin", {{"name", "S"}}}});
  Settings paused;
  paused.enabled = false;
  app().settings.replace(paused);
  apply_saved_settings(app());

  struct Case {
    const char* event;
    std::string payload;
    std::string pack;  // saved afterwards
    bool enabled;
  } cases[] = {
      {"wsp:ui_pack", "\"nope\"", "brand", false},
      {"wsp:ui_use_skin", "\"brand\"", "brand", false},  // not a skin
      {"wsp:ui_use_skin", "\"skin-\"", "brand", false},
      {"wsp:ui_use_skin", "\"" + kSkin + "x\"", "brand", false},
      {"wsp:ui_pack", "\"zen\"", "zen", false},  // enabled stays as saved
      {"wsp:ui_use_skin", "\"" + kSkin + "\"", kSkin, true},
      {"wsp:ui_pack", "\"\"\"orange\"\"\"", "orange", true},  // every quote at both ends goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " " + c.payload);
    fire(c.event, c.payload);
    Settings s = app().settings.copy();
    EXPECT_EQ(s.pack, c.pack);
    EXPECT_EQ(s.enabled, c.enabled);
  }
  EXPECT_EQ(flags().pack, "orange");

  for (const char* id : {"pack:", "pack:nope", "pack", "", "Quit", "PACK:zen"}) {
    shell().clear_events();
    handle_app_action(app(), id);
    EXPECT_EQ(take(), Lines{}) << id;
  }
  handle_app_action(app(), "pack:" + kSkin);
  EXPECT_EQ(flags().pack, kSkin);
}

TEST_F(ActionsTest, LoginItemToggleAndIgnoredToggles) {
  for (const char* ignored : {"\"toggle_enabled\"", "\"Sel_hi\"", "\"quit\"", "7"}) {
    shell().clear_events();
    fire("wsp:ui_toggle", ignored);
    EXPECT_EQ(take(), Lines{}) << ignored;
  }

  shell().autostart_query_fails = true;
  fire("wsp:ui_toggle", "\"autostart\"");
  EXPECT_TRUE(shell().autostart_now);  // an unreadable login item is enabled
  EXPECT_EQ(last_state()["autostart"], false);  // and still cannot be read
  EXPECT_EQ(take(), Lines{"wsp:state"});

  shell().autostart_query_fails = false;
  fire("wsp:ui_toggle", "\"autostart\"");
  EXPECT_FALSE(shell().autostart_now);
  fire("wsp:ui_toggle", "\"autostart\"");
  EXPECT_TRUE(shell().autostart_now);
  EXPECT_EQ(last_state()["autostart"], true);
  EXPECT_FALSE(std::filesystem::exists(t.config() / "settings.json"));
}

TEST_F(ActionsTest, OverlayReadyIsAnsweredToThatOverlayOnlyInOrderThenThePointersPlace) {
  shell().fire_event("overlay-2", "wsp:overlay_ready", "\"overlay-2\"");
  EXPECT_EQ(take(), (Lines{
                        "wsp:pack overlay-2 \"\"",  // before the first apply
                        "wsp:enabled overlay-2 false",
                        "wsp:spotlight overlay-2 false",
                        "wsp:precision overlay-2 false",
                        "wsp:lerp overlay-2 0.55",
                        "wsp:scale overlay-2 1.0",
                    }));

  Settings saved;
  saved.pack = "gun";
  saved.precision = true;
  saved.lerp = 0.3;
  app().settings.replace(saved);
  start_running();
  shell().fire_event("overlay", "wsp:overlay_ready", "\"overlay\"");
  EXPECT_EQ(take(), (Lines{
                        "wsp:pack overlay \"gun\"",
                        "wsp:enabled overlay true",
                        "wsp:spotlight overlay false",
                        "wsp:precision overlay true",
                        "wsp:lerp overlay 0.3",
                        "wsp:scale overlay 1.0",
                    }));

  // The pointer's last place goes after the state, to the overlay under it only.
  app().overlays.last_cursor.replace(LastCursor{"overlay", 40, 50});
  shell().fire_event("overlay", "wsp:overlay_ready", "\"overlay\"");
  Lines answer = take();
  ASSERT_EQ(answer.size(), 7u);
  EXPECT_EQ(answer.back(), "wsp:cursor overlay {\"x\":40.0,\"y\":50.0}");
  shell().fire_event("overlay-2", "wsp:overlay_ready", "\"overlay-2\"");
  EXPECT_EQ(take().size(), 6u);

  shell().fire_event("overlay", "wsp:overlay_ready", "\"\"");
  EXPECT_EQ(take(), Lines{});
}

TEST_F(ActionsTest, WindowAndOpenerActions) {
  handle_app_action(app(), "website");
  fire("wsp:ui_permissions", "{}");
  EXPECT_EQ(shell().opened_urls, std::vector<std::string>{app().config.website});
  EXPECT_EQ(shell().accessibility_requests, 1);

  for (const char* id : {"settings", "sensitivity"}) {
    (void)shell().windows().hide("settings");
    handle_app_action(app(), id);
    EXPECT_TRUE(settings_visible()) << id;
    std::lock_guard<std::mutex> l(shell().window_mutex());
    EXPECT_TRUE(shell().window_records.at("settings").focused) << id;
  }

  shell().clear_events();
  handle_app_action(app(), "check_update");
  fire("wsp:ui_request", "{}");
  EXPECT_EQ(take(), Lines{"wsp:state"});
  EXPECT_FALSE(shell().exit_code.has_value());

  fire("wsp:ui_quit", "{}");
  EXPECT_EQ(shell().exit_code, 0);
  Lines events = take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ((Lines{events.end() - 3, events.end()}),
            (Lines{"wsp:enabled * false", "wsp:selection * null", "wsp:state"}));
}

TEST(PayloadDecoding, TextAndNumbers) {
  EXPECT_EQ(decode_text_payload("\"brand\""), "brand");
  EXPECT_EQ(decode_text_payload("\"\"a\"b\"\""), "a\"b");
  EXPECT_EQ(decode_text_payload("\"a\\u0062\""), "a\\u0062");  // escapes stay as they are
  EXPECT_EQ(decode_text_payload("plain"), "plain");
  EXPECT_EQ(decode_text_payload("\"\"\""), "");

  // Under a locale that writes 1,5 as well.
  ScopedCommaLocale locale;
  ASSERT_TRUE(locale.active()) << locale.problem();
  EXPECT_EQ(decode_number_payload("0.55"), 0.55);
  EXPECT_EQ(decode_number_payload("1e0"), 1.0);
  EXPECT_EQ(decode_number_payload("-2"), -2.0);
  EXPECT_EQ(decode_number_payload("+2"), 2.0);
  // Past a double's range: what the number rounds to.
  EXPECT_EQ(decode_number_payload("1.5e400"), HUGE_VAL);
  EXPECT_EQ(decode_number_payload("-1e400"), -HUGE_VAL);
  EXPECT_EQ(decode_number_payload("2.5e-400"), 0.0);
  for (const char* bad : {"", "\"1\"", " 1", "1 ", "1,5", "0x10", "true", "--1", "+-1", "1e400 ", "1,5e400"}) {
    EXPECT_FALSE(decode_number_payload(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace wsp::test
