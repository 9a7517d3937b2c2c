// Overlay windows and the layout watcher, against the fake shell.
#include "overlay/overlay_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/overlay_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

std::vector<OverlayRect> rects(TestApp& t) { return t.app->overlays.rects.copy(); }
std::string signature(TestApp& t) { return t.app->overlays.layout_signature.copy(); }

std::vector<std::string> window_labels(TestApp& t) {
  std::vector<std::string> out;
  for (auto& [label, w] : t.shell.window_records) out.push_back(label);
  return out;
}

bool has_op(TestApp& t, const std::string& op) {
  return std::find(t.shell.window_ops.begin(), t.shell.window_ops.end(), op) != t.shell.window_ops.end();
}

TEST(OverlayLabels, MainThenNumbered) {
  EXPECT_EQ(overlay_label(0), "overlay");
  EXPECT_EQ(overlay_label(1), "overlay-1");
  EXPECT_EQ(overlay_label(10), "overlay-10");
  EXPECT_EQ(overlay_label(16), "overlay-16");
}

TEST(OverlayWindows, OptionsOfAnOverlayWindow) {
  WindowOptions o = overlay_window_options();
  EXPECT_EQ(o.page, "index.html");
  EXPECT_EQ(o.title, "");
  EXPECT_FALSE(o.visible);
  EXPECT_TRUE(o.transparent);
  EXPECT_FALSE(o.decorations);
  EXPECT_FALSE(o.shadow);
  EXPECT_FALSE(o.resizable);
  EXPECT_FALSE(o.minimizable);
  EXPECT_FALSE(o.maximizable);
  EXPECT_FALSE(o.closable);
  EXPECT_TRUE(o.always_on_top);
  EXPECT_FALSE(o.focused);
  EXPECT_FALSE(o.centered);
  EXPECT_FALSE(o.size.has_value());
}

TEST(OverlaySignature, RetinaMainWithAFullHdDisplayBesideIt) {
  std::vector<DisplayInfo> list = {display_pts(0, 0, 1440, 900, 2), display_pts(1440, 0, 1920, 1080, 1)};
  EXPECT_EQ(layout_signature(list), "0,0,2880,1800,2|1440,0,1920,1080,1");
}

TEST(OverlaySignature, ScaleInShortestDecimalForm) {
  EXPECT_EQ(layout_signature({DisplayInfo{0, 0, 300, 200, 1.5}}), "0,0,300,200,1.5");
  EXPECT_EQ(layout_signature({DisplayInfo{0, 0, 300, 200, 1.25}}), "0,0,300,200,1.25");
  EXPECT_EQ(layout_signature({DisplayInfo{-10, -20, 30, 40, 0.1}}), "-10,-20,30,40,0.1");
  EXPECT_EQ(layout_signature({}), "");
}

TEST(OverlaySort, MainPositionFirstStable) {
  DisplayInfo a{100, 0, 10, 10, 1}, main{0, 0, 20, 20, 1}, b{-50, 0, 10, 10, 1}, mirror{0, 0, 30, 30, 2};
  auto sorted = sort_monitors_main_first({a, main, b, mirror}, main);
  EXPECT_EQ(sorted, (std::vector<DisplayInfo>{main, mirror, a, b}));
  // Without a main display the system's order stays.
  EXPECT_EQ(sort_monitors_main_first({a, main, b}, std::nullopt), (std::vector<DisplayInfo>{a, main, b}));
  // Only the position is compared.
  DisplayInfo main_other_size{0, 0, 1, 1, 3};
  EXPECT_EQ(sort_monitors_main_first({a, main}, main_other_size), (std::vector<DisplayInfo>{main, a}));
}

TEST(OverlaySync, OneDisplay) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900, 2)});
  // Left over from an earlier layout.
  ASSERT_TRUE(t.shell.windows().build("overlay-3", overlay_window_options()));
  ASSERT_TRUE(t.shell.windows().build("overlay-15", overlay_window_options()));
  t.shell.window_ops.clear();

  sync_overlay_windows(*t.app);

  EXPECT_EQ(window_labels(t), std::vector<std::string>{"overlay"});
  const FakeWindow& w = t.shell.window_records.at("overlay");
  EXPECT_EQ(w.options.page, "index.html");
  EXPECT_EQ(w.position, std::make_pair(0.0, 0.0));
  EXPECT_EQ(w.size, std::make_pair(1440.0, 900.0));
  EXPECT_TRUE(w.ignores_cursor);
  EXPECT_TRUE(w.overlay);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(rects(t), (std::vector<OverlayRect>{{"overlay", 0, 0, 1440, 900, 2}}));
  EXPECT_EQ(signature(t), "0,0,2880,1800,2");

  // The placement in its order, then the surplus windows looked up (and destroyed where they exist).
  std::vector<std::string> expected = {"find overlay",     "build overlay",  "position overlay",
                                       "size overlay",     "ignore-cursor overlay", "overlay overlay",
                                       "show overlay"};
  for (int k = 1; k <= 15; ++k) {
    expected.push_back("find overlay-" + std::to_string(k));
    if (k == 3 || k == 15) expected.push_back("destroy overlay-" + std::to_string(k));
  }
  EXPECT_EQ(t.shell.window_ops, expected);
}

TEST(OverlaySync, MainDisplayNotFirstInTheSystemsList) {
  TestApp t;
  DisplayInfo left = display_pts(-1280, 0, 1280, 800), main = display_pts(0, 0, 1440, 900),
              right = display_pts(1440, 0, 1920, 1080);
  set_displays(t.shell, {left, main, right}, 1);

  sync_overlay_windows(*t.app);

  EXPECT_EQ(rects(t), (std::vector<OverlayRect>{{"overlay", 0, 0, 1440, 900, 1},
                                                {"overlay-1", -1280, 0, 1280, 800, 1},
                                                {"overlay-2", 1440, 0, 1920, 1080, 1}}));
  EXPECT_EQ(t.shell.window_records.at("overlay").position, std::make_pair(0.0, 0.0));
  EXPECT_EQ(t.shell.window_records.at("overlay-1").position, std::make_pair(-1280.0, 0.0));
  EXPECT_EQ(signature(t), "0,0,1440,900,1|-1280,0,1280,800,1|1440,0,1920,1080,1");
}

TEST(OverlaySync, NoMainDisplayKeepsTheSystemsOrder) {
  TestApp t;
  t.shell.display_list = {display_pts(1440, 0, 100, 100), display_pts(0, 0, 1440, 900)};
  t.shell.main_display_info = std::nullopt;
  sync_overlay_windows(*t.app);
  auto r = rects(t);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].label, "overlay");
  EXPECT_EQ(r[0].x, 1440);
}

TEST(OverlaySync, UnchangedLayoutTouchesNoWindow) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900, 2), display_pts(1440, 0, 1920, 1080)});
  sync_overlay_windows(*t.app);
  auto before = rects(t);
  t.shell.window_ops.clear();

  sync_overlay_windows(*t.app);
  sync_overlay_windows(*t.app);

  EXPECT_TRUE(t.shell.window_ops.empty());
  EXPECT_EQ(rects(t), before);
}

TEST(OverlaySync, DisplayLeftOfAndAboveTheMainOne) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900, 2), display_pts(-1920, -1080, 1920, 1080, 2),
                         display_pts(200, -600, 800, 600, 1)});
  sync_overlay_windows(*t.app);

  EXPECT_EQ(rects(t), (std::vector<OverlayRect>{{"overlay", 0, 0, 1440, 900, 2},
                                                {"overlay-1", -1920, -1080, 1920, 1080, 2},
                                                {"overlay-2", 200, -600, 800, 600, 1}}));
  EXPECT_EQ(signature(t), "0,0,2880,1800,2|-3840,-2160,3840,2160,2|200,-600,800,600,1");
  EXPECT_EQ(t.shell.window_records.at("overlay-1").position, std::make_pair(-1920.0, -1080.0));
  EXPECT_EQ(t.shell.window_records.at("overlay-1").size, std::make_pair(1920.0, 1080.0));
  EXPECT_EQ(t.shell.window_records.at("overlay-2").position, std::make_pair(200.0, -600.0));
}

TEST(OverlaySync, AFailingBuildIsReportedSkippedAndRetried) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900), display_pts(1440, 0, 1920, 1080),
                         display_pts(3360, 0, 1280, 1024)});
  t.shell.failing_builds = {"overlay-1"};

  testing::internal::CaptureStderr();
  sync_overlay_windows(*t.app);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "覆盖窗 overlay-1 创建失败: window overlay-1 refused by the fake\n");
  // The others are placed; later indexes keep their labels.
  EXPECT_EQ(rects(t), (std::vector<OverlayRect>{{"overlay", 0, 0, 1440, 900, 1},
                                                {"overlay-2", 3360, 0, 1280, 1024, 1}}));
  EXPECT_TRUE(t.shell.window_records.at("overlay-2").visible);
  EXPECT_EQ(t.shell.window_records.count("overlay-1"), 0u);
  EXPECT_EQ(signature(t), "");  // incomplete: not stored

  // Next tick, still failing: the whole sync runs again (windows re-placed, build retried).
  t.shell.window_ops.clear();
  testing::internal::CaptureStderr();
  sync_overlay_windows(*t.app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "覆盖窗 overlay-1 创建失败: window overlay-1 refused by the fake\n");
  EXPECT_TRUE(has_op(t, "position overlay"));
  EXPECT_TRUE(has_op(t, "build overlay-1"));
  EXPECT_FALSE(has_op(t, "build overlay"));  // an existing window is reused, not rebuilt

  // The build works again: the sync completes and records the layout.
  t.shell.failing_builds.clear();
  testing::internal::CaptureStderr();
  sync_overlay_windows(*t.app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rects(t).size(), 3u);
  EXPECT_EQ(rects(t)[1].label, "overlay-1");
  EXPECT_EQ(signature(t), "0,0,1440,900,1|1440,0,1920,1080,1|3360,0,1280,1024,1");
  t.shell.window_ops.clear();
  sync_overlay_windows(*t.app);
  EXPECT_TRUE(t.shell.window_ops.empty());
}

TEST(OverlaySync, NonPositiveScaleIsSkippedSilentlyAndRetried) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900), DisplayInfo{1440, 0, 800, 600, 0.0},
                         DisplayInfo{2240, 0, 800, 600, -1.0}});
  testing::internal::CaptureStderr();
  sync_overlay_windows(*t.app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(rects(t), (std::vector<OverlayRect>{{"overlay", 0, 0, 1440, 900, 1}}));
  // Built, but left untouched: not placed, not shown.
  ASSERT_EQ(t.shell.window_records.count("overlay-1"), 1u);
  EXPECT_FALSE(t.shell.window_records.at("overlay-1").visible);
  EXPECT_FALSE(t.shell.window_records.at("overlay-1").position.has_value());
  EXPECT_FALSE(has_op(t, "position overlay-2"));
  EXPECT_EQ(signature(t), "");
}

TEST(OverlaySync, NoDisplayChangesNothing) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900)});
  sync_overlay_windows(*t.app);
  auto before = rects(t);
  t.shell.window_ops.clear();

  set_displays(t.shell, {});
  sync_overlay_windows(*t.app);

  EXPECT_TRUE(t.shell.window_ops.empty());
  EXPECT_EQ(rects(t), before);
  EXPECT_EQ(signature(t), "0,0,1440,900,1");
}

TEST(OverlaySync, SeventeenDisplaysThenTwo) {
  TestApp t;
  std::vector<DisplayInfo> many;
  for (int k = 0; k < 17; ++k) many.push_back(display_pts(k * 1000.0, 0, 1000, 800));
  set_displays(t.shell, many);

  sync_overlay_windows(*t.app);

  EXPECT_EQ(t.shell.window_records.size(), 17u);
  EXPECT_EQ(t.shell.window_records.count("overlay-16"), 1u);
  for (const auto& op : t.shell.window_ops) EXPECT_NE(op.rfind("destroy", 0), 0u) << op;
  EXPECT_EQ(rects(t).size(), 17u);
  EXPECT_EQ(rects(t)[16], (OverlayRect{"overlay-16", 16000, 0, 1000, 800, 1}));

  set_displays(t.shell, {many[0], many[1]});
  t.shell.window_ops.clear();
  sync_overlay_windows(*t.app);

  EXPECT_EQ(window_labels(t), (std::vector<std::string>{"overlay", "overlay-1", "overlay-16"}));
  for (int k = 2; k <= 15; ++k) EXPECT_TRUE(has_op(t, "destroy overlay-" + std::to_string(k))) << k;
  EXPECT_FALSE(has_op(t, "find overlay-16"));
  EXPECT_EQ(rects(t).size(), 2u);
}

TEST(OverlaySync, ARemovedDisplaysWindowMovesToTheDisplayNowAtItsIndex) {
  TestApp t;
  DisplayInfo main = display_pts(0, 0, 1440, 900), b = display_pts(1440, 0, 800, 600),
              c = display_pts(2240, 0, 1024, 768);
  set_displays(t.shell, {main, b, c});
  sync_overlay_windows(*t.app);

  set_displays(t.shell, {main, c});
  t.shell.window_ops.clear();
  sync_overlay_windows(*t.app);

  EXPECT_FALSE(has_op(t, "build overlay-1"));  // kept and moved, not reloaded
  EXPECT_EQ(t.shell.window_records.at("overlay-1").position, std::make_pair(2240.0, 0.0));
  EXPECT_EQ(t.shell.window_records.count("overlay-2"), 0u);
  EXPECT_EQ(rects(t)[1], (OverlayRect{"overlay-1", 2240, 0, 1024, 768, 1}));
}

TEST(OverlaySync, LeavesTheRoutingStateAlone) {
  TestApp t;
  t.app->overlays.hovered_label.replace("overlay-4");
  t.app->overlays.selection_label.replace("overlay-4");
  t.app->overlays.last_cursor.replace(LastCursor{"overlay-4", 1, 2});
  set_displays(t.shell, {display_pts(0, 0, 1440, 900)});
  sync_overlay_windows(*t.app);
  EXPECT_EQ(t.app->overlays.hovered_label.copy(), "overlay-4");
  EXPECT_EQ(t.app->overlays.selection_label.copy(), "overlay-4");
  EXPECT_EQ(t.app->overlays.last_cursor.copy()->label, "overlay-4");
}

TEST(OverlayWatcher, SleepsFirstThenPostsOneSync) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900)});
  std::vector<std::chrono::milliseconds> slept;
  bool posted_before_sleep_ended = false;

  overlay_watch_round(t.app, [&](std::chrono::milliseconds d) {
    slept.push_back(d);
    t.shell.drain();  // nothing may be queued yet
    posted_before_sleep_ended = t.shell.window_records.count("overlay") > 0;
  });

  EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_FALSE(posted_before_sleep_ended);
  EXPECT_TRUE(t.shell.window_records.empty());  // the watcher does no window work itself
  EXPECT_GT(t.app.use_count(), 1);       // the posted task holds a handle

  t.shell.drain();
  EXPECT_EQ(t.shell.window_records.count("overlay"), 1u);
  EXPECT_EQ(t.app.use_count(), 1);  // released after the sync
}

TEST(OverlayWatcher, TaskRunsOneSyncAndReleasesItsHandle) {
  TestApp t;
  set_displays(t.shell, {display_pts(0, 0, 1440, 900)});
  AppHandle h = t.app;
  run_sync_overlays_task(h);
  EXPECT_EQ(rects(t).size(), 1u);
  EXPECT_EQ(t.app.use_count(), 2);  // h itself; the task's own copy is gone
}

}  // namespace
}  // namespace wsp::test
