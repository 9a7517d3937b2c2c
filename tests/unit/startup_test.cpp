#include <gtest/gtest.h>

#include "app/settings_store.h"
#include "app/startup.h"
#include "support/test_app.h"

namespace {

using namespace wsp;
using wsp::test::TempDir;
using wsp::test::TestApp;
using wsp::test::write_text;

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
  r.status = run_app(args, [&]() -> Result<std::unique_ptr<Shell>> {
    auto s = std::make_unique<FakeShell>();
    r.shell = s.get();
    s->config_path = dir.path() / "com.wisplet.desktop";
    if (prepare) prepare(*s);
    return std::unique_ptr<Shell>(std::move(s));
  });
  r.err = ::testing::internal::GetCapturedStderr();
  r.events = r.shell->events();
  r.settings_visible = r.shell->windows.count("settings") && r.shell->windows["settings"].visible;
  return r;
}

TEST(Startup, ShellThatCannotBeBuilt) {
  ::testing::internal::CaptureStderr();
  int status = run_app({}, []() -> Result<std::unique_ptr<Shell>> {
    return fail("no display");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while running Wisplet: no display\n");
}

TEST(Startup, CorruptSettingsStopStartUpAndAreNotRewritten) {
  TempDir dir;
  write_text(dir.path() / "com.wisplet.desktop" / "settings.json", "{\"lerp\":\"fast\"}");
  RunResult r = run_with_fake(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("error while running Wisplet: 设置文件无法读取：", 0), 0u) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(wsp::test::read_text(dir.path() / "com.wisplet.desktop" / "settings.json"), "{\"lerp\":\"fast\"}");
}

TEST(Startup, WorkersStartedBeforeASetupFailureStillReachTheShell) {
  TempDir dir;
  write_text(dir.path() / "com.wisplet.desktop" / "settings.json", "not json");
  RunResult r = run_with_fake(dir, {}, [](FakeShell& s) { s.pointer_source_fails = true; });
  ASSERT_EQ(r.status, 1);
  // The layout watcher and the pointer thread were started before settings.json was read; detached,
  // they go on after run_app has returned. The pointer thread asks the shell for its source and ends.
  auto workers = r.shell->take_started_threads();
  ASSERT_EQ(workers.size(), 2u);
  workers[1]();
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

TEST(Startup, SavedValuesAreBroadcastAsStoredAndAutostartKeepsTheWindowHidden) {
  TempDir dir;
  write_text(dir.path() / "com.wisplet.desktop" / "settings.json", "{\"lerp\":5.0,\"scale\":0.1,\"pack\":\"gone\"}");
  RunResult r = run_with_fake(dir, {"--autostart"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GE(r.events.size(), 2u);
  EXPECT_EQ(r.events[0], (RecordedEvent{"wsp:lerp", "*", "5.0"}));
  EXPECT_EQ(r.events[1], (RecordedEvent{"wsp:scale", "*", "0.1"}));
  // The saved id goes out at the end of setup even when no pack of that name exists.
  auto packs = std::count(r.events.begin(), r.events.end(), RecordedEvent{"wsp:pack", "*", "\"gone\""});
  EXPECT_EQ(packs, 1);
  EXPECT_FALSE(r.settings_visible);
}

}  // namespace
