#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/accessibility.h"
#include "app/settings_store.h"
#include "shell/accelerator.h"
#include "support/overlay_fixtures.h"
#include "support/png_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

TEST(Startup, AutostartFlagIsComparedByteForByte) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{"--autostart"}, true},
      {{"\xff\xfe", "--autostart"}, true},
      {{"--autostart=1"}, false},
      {{"--Autostart"}, false},
      {{std::string("--autostart\0", 12)}, false},
      {{"x", "\xc3", "y"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(started_with_autostart_flag(c.args), c.expected);
}

// run_app on a fake shell; `prepare` sets the fake up before the run.
struct RunResult {
  int status;
  std::string err;
  std::vector<RecordedEvent> events;
  bool settings_visible = false;
  FakeShell* shell = nullptr;  // run_app keeps it for the rest of the process
};

RunResult run_with_fake(const TempDir& dir, std::vector<std::string> args,
                        std::function<void(FakeShell&)> prepare = {}) {
  RunResult r{};
  ::testing::internal::CaptureStderr();
  r.status = run_app(args, WSP_VERSION, [&]() -> Result<std::unique_ptr<Shell>> {
    auto s = std::make_unique<FakeShell>();
    r.shell = s.get();
    s->config_path = dir.path() / "com.wisplet.desktop";
    if (prepare) prepare(*s);
    return std::unique_ptr<Shell>(std::move(s));
  });
  r.err = ::testing::internal::GetCapturedStderr();
  r.events = r.shell->events();
  r.settings_visible = r.shell->window_records.count("settings") && r.shell->window_records["settings"].visible;
  return r;
}

TEST(Startup, ShellThatCannotBeBuilt) {
  ::testing::internal::CaptureStderr();
  int status = run_app({}, WSP_VERSION, []() -> Result<std::unique_ptr<Shell>> {
    return fail("no display");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while running Wisplet: no display\n");
}

TEST(Startup, CorruptSettingsStopStartUpAndAreNotRewritten) {
  const std::string cases[] = {
      "{\"lerp\":\"fast\"}",
      // Nesting that once overflowed the reader's stack.
      std::string(1000000, '['),
      "{\"future\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
  };
  for (const auto& text : cases) {
    TempDir dir;
    write_text(dir.path() / "com.wisplet.desktop" / "settings.json", text);
    RunResult r = run_with_fake(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error while running Wisplet: 设置文件无法读取：", 0), 0u) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(wsp::test::read_text(dir.path() / "com.wisplet.desktop" / "settings.json"), text);
  }
}

// Setup's first step: the stored skins, before anything else.
TEST(Startup, ABadStoredSkinStopsStartUpBeforeTheOverlays) {
  TempDir dir;
  write_text(dir.path() / "com.wisplet.desktop" / "skins" / "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f.json", "{");
  RunResult r = run_with_fake(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error while running Wisplet: parse error at line 1, column 2", 0), 0u) << r.err;
  EXPECT_EQ(r.shell->window_records.count("overlay"), 0u);
  EXPECT_EQ(r.shell->started_thread_count(), 0u);
  EXPECT_TRUE(r.events.empty());
}

TEST(Startup, StoredSkinsAreInTheFirstTrayAndState) {
  TempDir dir;
  const std::string id = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  Json bundle = valid_bundle();
  bundle["skin"]["name"] = "Stored";
  write_text(dir.path() / "com.wisplet.desktop" / "skins" / (id + ".json"),
             Json{{"bundle", bundle}, {"version", {{"id", id}, {"revision", 1}, {"digest", "d"}}}}.dump());
  RunResult r = run_with_fake(dir, {});
  ASSERT_EQ(r.status, 0) << r.err;
  auto menu = *r.shell->tray_menu("main");
  EXPECT_TRUE(std::any_of(menu.begin(), menu.end(), [&](const MenuItem& i) { return i.id == "pack:skin-" + id; }));
  EXPECT_EQ(Json::parse(r.events.back().payload)["skins"], Json::array({Json::array({"skin-" + id, "Stored"})}));
}

TEST(Startup, WorkersStartedBeforeASetupFailureStillReachTheShell) {
  TempDir dir;
  write_text(dir.path() / "com.wisplet.desktop" / "settings.json", "not json");
  RunResult r = run_with_fake(dir, {}, [](FakeShell& s) { s.pointer_source_fails = true; });
  ASSERT_EQ(r.status, 1);
  // The skin agent, the layout watcher, the pointer thread and the presentation watcher were started
  // before settings.json was read; detached, they go on after run_app has returned. The pointer thread
  // asks the shell for its source and ends.
  auto workers = r.shell->take_started_threads();
  ASSERT_EQ(workers.size(), 4u);
  EXPECT_EQ(workers[0].name, "skin-agent");
  EXPECT_EQ(workers[1].name, "layout-watcher");
  ASSERT_EQ(workers[2].name, "pointer");
  EXPECT_EQ(workers[3].name, "presentation");
  workers[2].work();
  EXPECT_TRUE(r.shell->events().empty());
}

TEST(Startup, FirstRunUsesDefaultsAndWritesNothing) {
  TempDir dir;
  RunResult r = run_with_fake(dir, {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "com.wisplet.desktop" / "settings.json"));
  ASSERT_GE(r.events.size(), 2u);
  EXPECT_EQ(r.events[0], (RecordedEvent{"wsp:lerp", "*", "0.55"}));
  EXPECT_EQ(r.events[1], (RecordedEvent{"wsp:scale", "*", "1.0"}));
  auto packs = std::count(r.events.begin(), r.events.end(), RecordedEvent{"wsp:pack", "*", "\"brand\""});
  EXPECT_GE(packs, 1);
  EXPECT_TRUE(r.settings_visible);
}

TEST(Startup, SavedValuesAreBroadcastWithinThePageRangesAndAutostartKeepsTheWindowHidden) {
  TempDir dir;
  const std::string stored = "{\"lerp\":5.0,\"scale\":0.1,\"pack\":\"gone\"}";
  write_text(dir.path() / "com.wisplet.desktop" / "settings.json", stored);
  RunResult r = run_with_fake(dir, {"--autostart"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.events.size(), 2u);
  EXPECT_EQ(r.events[0], (RecordedEvent{"wsp:lerp", "*", "1.0"}));
  EXPECT_EQ(r.events[1], (RecordedEvent{"wsp:scale", "*", "0.5"}));
  // The saved id goes out at the end of setup even when no pack of that name exists.
  auto packs = std::count(r.events.begin(), r.events.end(), RecordedEvent{"wsp:pack", "*", "\"gone\""});
  EXPECT_EQ(packs, 1);
  EXPECT_FALSE(r.settings_visible);
  // Until the user changes something, the file stays as written.
  EXPECT_EQ(wsp::test::read_text(dir.path() / "com.wisplet.desktop" / "settings.json"), stored);
}

// Setup's steps for the tray, the overlay-ready listener, the apply, the page listeners and the first
// snapshot.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    WindowOptions settings;
    settings.page = "settings.html";
    settings.visible = false;
    (void)t.shell.windows().build("settings", settings);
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

TEST_F(SetupTest, HooksLetTheLowerLayersReachTheAppLayer) {
  ASSERT_TRUE(setup_app(*t.app));
  t.shell.clear_events();
  int menus = t.shell.tray_menu_sets;
  t.app->hooks.refresh_tray_and_state();
  EXPECT_EQ(t.shell.tray_menu_sets, menus + 1);
  EXPECT_EQ(t.shell.events_named("wsp:state").size(), 1u);

  t.app->hooks.run_action("pack:zen");
  EXPECT_EQ(t.app->settings.copy().pack, "zen");
  EXPECT_EQ(t.app->state.copy().pack, "zen");
}

TEST_F(SetupTest, BringsUpTrayAppliesListensAndEndsWithPackAndState) {
  ASSERT_TRUE(setup_app(*t.app));

  ASSERT_TRUE(t.shell.tray().exists("main"));
  auto menu = *t.shell.tray_menu("main");
  EXPECT_EQ(menu[0].text, "暂停特效    Alt+Super+X") << "the shortcuts are registered before the tray is built";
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
  // The hot keys reach their handler.
  auto pause = parse_accelerator("Alt+Super+KeyX");
  ASSERT_TRUE(pause);
  t.shell.deliver_hotkey(*pause, true);
  EXPECT_FALSE(t.app->state.with([](AppState& s) { return s.enabled; }));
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

TEST_F(SetupTest, LinksOfTheStartAreHandledAfterTheApplyAndLaterOnesAsTheyCome) {
  const std::string skin = "skin-6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  // Stored, so that setup's first step loads it.
  test::write_text(t.config() / "skins" / (skin.substr(5) + ".json"),
                   Json{{"bundle", valid_bundle()}, {"version", {{"id", skin.substr(5)}, {"revision", 1}, {"digest", "d"}}}}
                       .dump());
  test::write_text(t.config() / "settings.json", "{\"pack\":\"zen\",\"enabled\":false}");
  t.app->args = {"--autostart", "wisplet://skin/6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"};
  t.shell.deep_links = std::vector<std::string>{t.app->args[1]};
  ASSERT_TRUE(setup_app(*t.app));

  // The apply switched the saved (paused) effects off; the link then switched them on with its skin,
  // and showed the window although the login item started us.
  auto ev = names();
  auto paused = index_of(ev, "wsp:enabled false"), on = index_of(ev, "wsp:enabled true"),
       pack = index_of(ev, "wsp:pack \"" + skin + "\"");
  EXPECT_TRUE(paused >= 0 && on > paused && pack > on) << testing::PrintToString(ev);
  EXPECT_EQ(t.app->settings.copy().pack, skin);
  EXPECT_TRUE(t.shell.window_records.at("settings").visible);

  (void)t.shell.windows().hide("settings");
  t.shell.fire_event("", "deep-link://new-url", "[\"wisplet://skin/00000000-0000-4000-8000-000000000000\"]");
  EXPECT_TRUE(t.shell.window_records.at("settings").visible);
}

// A run that died with the desktop's accessibility support switched on: the next start switches it off;
// and that run, asked to end, quits as the quit action does.
TEST_F(SetupTest, AStartMendsTheAccessibilityThatADeadRunLeftOnAndATerminationQuits) {
  test::write_text(t.config() / kAccessibilityRecord, "");
  t.shell.accessibility = true;
  ASSERT_TRUE(setup_app(*t.app));
  EXPECT_EQ(t.shell.accessibility_sets, std::vector<bool>{false});
  EXPECT_FALSE(std::filesystem::exists(t.config() / kAccessibilityRecord));

  t.shell.terminate();
  EXPECT_EQ(t.shell.exit_code, 0);
  EXPECT_FALSE(t.app->state.with([](AppState& s) { return s.enabled; }));
}

// Setup steps 3, 4 and 6: the overlay windows, the layout watcher and the pointer thread.
TEST(OverlaySetup, MissingMainOverlayEndsTheProcessAtOnce) {
  TestApp t;
  set_displays(t.shell, {});  // no display at all: the sync creates nothing
  testing::internal::CaptureStderr();
  Status st = setup_app(*t.app);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(t.shell.exit_code, 1);
  EXPECT_EQ(err, "Wisplet: overlay window missing\n");
  EXPECT_TRUE(st);  // the exit is the shell's; no setup failure message on top of it
  // Nothing after it ran: the skin agent of the first step is the only worker.
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(t.shell.started_thread_count(), 1u);
}

TEST(OverlaySetup, MainOverlayThatCannotBeBuiltEndsTheProcess) {
  TestApp t;
  set_displays(t.shell, {display_pts(1440, 0, 1920, 1080), display_pts(0, 0, 1440, 900)}, 1);
  t.shell.failing_builds = {"overlay"};
  testing::internal::CaptureStderr();
  (void)setup_app(*t.app);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "覆盖窗 overlay 创建失败: window overlay refused by the fake\nWisplet: overlay window missing\n");
  EXPECT_EQ(t.shell.exit_code, 1);
  EXPECT_EQ(t.shell.window_records.count("overlay-1"), 1u);  // the other display was still handled
  EXPECT_TRUE(t.shell.events().empty());
}

TEST(OverlaySetup, WithTheMainOverlaySetupGoesOn) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900, 2), display_pts(1440, 0, 1920, 1080)});
  testing::internal::CaptureStderr();
  Status st = setup_app(*t.app);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(st);
  EXPECT_EQ(err, "");
  EXPECT_FALSE(t.shell.exit_code.has_value());
  EXPECT_EQ(t.app->overlays.rects.copy().size(), 2u);
  EXPECT_TRUE(t.shell.window_records.at("overlay").visible);
  EXPECT_FALSE(t.shell.events_named("wsp:lerp").empty());  // the later steps ran

  // The layout watcher and the pointer thread, handed to the shell (whose fake does not run them).
  EXPECT_GE(t.shell.started_thread_count(), 2u);
}

}  // namespace
}  // namespace wsp::test
