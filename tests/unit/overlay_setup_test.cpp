// Setup steps 3, 4 and 6: the overlay windows, the layout watcher and the pointer thread.

#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/overlay_fixtures.h"
#include "support/test_app.h"

namespace {

using namespace wsp;
using namespace wsp::test;

TEST(OverlaySetup, MissingMainOverlayEndsTheProcessAtOnce) {
  TestApp t;
  set_displays(t.shell, {});  // no display at all: the sync creates nothing
  testing::internal::CaptureStderr();
  Status st = setup_app(*t.app);
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(t.shell.exit_code, 1);
  EXPECT_EQ(err, "Wisplet: overlay window missing\n");
  EXPECT_TRUE(st);  // the exit is the shell's; no setup failure message on top of it
  // Nothing else of setup ran.
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(t.shell.started_thread_count(), 0u);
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
  EXPECT_EQ(t.shell.windows.count("overlay-1"), 1u);  // the other display was still handled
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
  EXPECT_TRUE(t.shell.windows.at("overlay").visible);
  EXPECT_FALSE(t.shell.events_named("wsp:lerp").empty());  // the later steps ran

  // The layout watcher and the pointer thread, handed to the shell (whose fake does not run them).
  EXPECT_GE(t.shell.started_thread_count(), 2u);
}

}  // namespace
