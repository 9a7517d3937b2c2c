// The desktop's accessibility support around selection highlighting: on only where it was off, off
// again only when this program switched it on, on every way out; the record that lets a start mend a run
// that died; and the accessibility button, after which the support is the user's.
#include "app/accessibility.h"

#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/startup.h"
#include "app/updates.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

using Sets = std::vector<bool>;

class AccessibilityTest : public test::CoreTest {
 protected:
  AccessibilityTest() {
    test::write_text(binaries() / "caretscout.lines", "");
    install_script("caretscout", "replay_lines.sh");
    remember_handles();
  }

  bool recorded() { return std::filesystem::exists(t.config() / kAccessibilityRecord); }
  void leave_record() { test::write_text(t.config() / kAccessibilityRecord, ""); }
  bool scouting() { return app().state.with([](AppState& s) { return s.caretscout_child.has_value(); }); }
  // Highlighting saved and applied, as a start or a toggle brings it.
  void apply_highlighting(bool on) {
    Settings s;
    s.sel_hi = on;
    app().settings.replace(s);
    apply_saved_settings(app());
  }
};

TEST_F(AccessibilityTest, HighlightingSwitchesItOnOnlyWhereItWasOffAndBackOffAfter) {
  struct Case {
    const char* desktop;
    std::optional<bool> before;  // none: no accessibility bus
    bool caretscout_there;
    Sets while_on;
    bool record_while_on;
    Sets after;
  } cases[] = {
      {"off", false, true, {true}, true, {true, false}},
      {"on already (the user's or a screen reader's)", true, true, {}, false, {}},
      {"no accessibility bus", std::nullopt, true, {}, false, {}},
      {"off, caretscout does not start", false, false, {true, false}, false, {true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    shell().accessibility = c.before;
    shell().accessibility_sets.clear();
    if (!c.caretscout_there) std::filesystem::remove(binaries() / "caretscout");

    testing::internal::CaptureStderr();
    apply_highlighting(true);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(scouting(), c.caretscout_there);
    EXPECT_EQ(shell().accessibility_sets, c.while_on);
    EXPECT_EQ(recorded(), c.record_while_on);

    apply_highlighting(false);
    EXPECT_EQ(shell().accessibility_sets, c.after);
    EXPECT_EQ(shell().accessibility, c.before);
    EXPECT_FALSE(recorded());
  }
}

TEST_F(AccessibilityTest, EveryWayOutPutsItBackOff) {
  struct Case {
    const char* way;
    std::function<void(App&)> out;
  } cases[] = {
      {"highlighting toggled off", [](App& a) { handle_app_action(a, "sel_hi"); }},
      {"effects paused", [](App& a) { handle_app_action(a, "toggle_enabled"); }},
      {"the quit action", [](App& a) { handle_app_action(a, "quit"); }},
      {"SIGTERM", [](App& a) { static_cast<FakeShell&>(a.shell).terminate(); }},
      {"a restart into an update",
       [](App& a) {
         struct Installs final : Updater {
           Result<std::optional<Update>> do_check() override { return std::optional<Update>{}; }
           Status do_download_and_install(const Update&) override { return ok(); }
         };
         update_install_task(a.handle(), std::make_shared<Installs>(), Update{"1.0.0", "https://x/p", 10, "sig"});
       }},
  };
  configure_shell(app());
  remember_handles();  // the shell's handlers hold the application from here on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    shell().accessibility = false;
    shell().accessibility_sets.clear();
    apply_highlighting(true);
    ASSERT_TRUE(scouting());
    ASSERT_TRUE(recorded());

    c.out(app());
    EXPECT_FALSE(scouting());
    EXPECT_EQ(shell().accessibility_sets, (Sets{true, false}));
    EXPECT_FALSE(recorded());
  }
}

TEST_F(AccessibilityTest, AStartMendsWhatARunThatDiedLeftOnUnlessHighlightingRuns) {
  struct Case {
    const char* start;
    bool record;
    bool highlighting;
    Sets at_start;
    bool record_after_start;
  } cases[] = {
      {"left on by a run that died, highlighting off", true, false, {false}, false},
      {"left on by a run that died, highlighting on", true, true, {}, true},
      {"the user's, highlighting off", false, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    shell().accessibility = true;
    shell().accessibility_sets.clear();
    if (c.record) leave_record();

    apply_highlighting(c.highlighting);
    mend_desktop_accessibility(app());
    EXPECT_EQ(shell().accessibility_sets, c.at_start);
    EXPECT_EQ(recorded(), c.record_after_start);

    // The switch-off later turns off only what this program had switched on.
    shell().accessibility_sets.clear();
    apply_highlighting(false);
    EXPECT_EQ(shell().accessibility_sets, c.record_after_start ? Sets{false} : Sets{});
    EXPECT_FALSE(recorded());
  }
}

TEST_F(AccessibilityTest, FailuresNeverLeaveItOnWithoutARecord) {
  // The switch on refused: no record, and highlighting runs with what the desktop gives.
  shell().accessibility_set_fails = true;
  testing::internal::CaptureStderr();
  apply_highlighting(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Wisplet: cannot switch the desktop's accessibility support on: the fake's accessibility bus refused\n");
  EXPECT_TRUE(scouting());
  EXPECT_FALSE(recorded());
  apply_highlighting(false);

  // No configuration folder for the record: it is not switched on at all.
  shell().accessibility_set_fails = false;
  shell().config_error = "no folder";
  apply_highlighting(true);
  EXPECT_TRUE(scouting());
  EXPECT_EQ(shell().accessibility, false);
  apply_highlighting(false);
  shell().config_error.reset();
  EXPECT_TRUE(shell().accessibility_sets.empty());

  // The switch off refused: the record stays, and the next start switches it off.
  apply_highlighting(true);
  shell().accessibility_set_fails = true;
  testing::internal::CaptureStderr();
  apply_highlighting(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Wisplet: cannot switch the desktop's accessibility support off: the fake's accessibility bus refused\n");
  EXPECT_TRUE(recorded());
  EXPECT_EQ(shell().accessibility, true);
  shell().accessibility_set_fails = false;
  mend_desktop_accessibility(app());
  EXPECT_EQ(shell().accessibility, false);
  EXPECT_FALSE(recorded());
}

TEST_F(AccessibilityTest, AfterTheAccessibilityButtonItIsTheUsersToKeep) {
  listen_ui_permissions(app());
  remember_handles();
  struct Case {
    const char* when;
    bool highlighting_first;
  } cases[] = {{"while highlighting has it on", true}, {"before highlighting starts", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    shell().accessibility = false;
    shell().accessibility_sets.clear();
    if (c.highlighting_first) apply_highlighting(true);

    shell().fire_event("settings", "wsp:ui_permissions", "{}");
    EXPECT_EQ(shell().accessibility, true);
    EXPECT_FALSE(recorded());

    apply_highlighting(true);
    apply_highlighting(false);
    EXPECT_EQ(shell().accessibility, true);
    EXPECT_EQ(shell().accessibility_sets, c.highlighting_first ? Sets{true} : Sets{});
  }
}

}  // namespace
}  // namespace wsp::test
