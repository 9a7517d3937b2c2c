// The helper executables as real child processes: start failures, caretscout's lines through a
// scripted helper, stopping (also a helper that ignores SIGTERM), and descriptors kept from helpers.
#include "app/helper_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "app/actions.h"
#include "app/effects.h"
#include "app/tray.h"
#include "app/updates.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class HelpersTest : public test::CoreTest {
 protected:
  std::optional<ChildProcess> pointerveil() { return app().state.with([](AppState& s) { return s.pointerveil_child; }); }
  std::optional<ChildProcess> caretscout() { return app().state.with([](AppState& s) { return s.caretscout_child; }); }

  void write_lines(const std::string& bytes) { test::write_text(binaries() / "caretscout.lines", bytes); }

  std::vector<RecordedEvent> overlay_selections() {
    std::vector<RecordedEvent> out;
    for (auto& e : shell().events_named("wsp:selection")) {
      if (e.target == "overlay") out.push_back(e);
    }
    return out;
  }

  void start_caretscout_with_effects_on() {
    app().state.with([](AppState& s) { s.enabled = true; });
    remember_handles();
    set_selection_highlight(app(), true);
    ASSERT_TRUE(caretscout().has_value());
  }

  // Both helpers running as scripts; their processes.
  std::pair<ChildProcess, ChildProcess> start_both_helpers() {
    write_lines("");
    install_script("caretscout", "replay_lines.sh");
    install_script("pointerveil", "sleeper.sh");
    start_caretscout_with_effects_on();
    set_hide_real(app(), true);
    auto veil = pointerveil();
    auto scout = caretscout();
    EXPECT_TRUE(veil && scout);
    return {veil.value_or(ChildProcess{-1}), scout.value_or(ChildProcess{-1})};
  }
};

TEST_F(HelpersTest, MissingHelperIsAStartFailureThatLeavesTheSavedPreference) {
  struct Case {
    const char* helper;
    bool Settings::*saved;
    const char* key;
  } cases[] = {{"pointerveil", &Settings::hide_real, "hide_real"}, {"caretscout", &Settings::sel_hi, "sel_hi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.helper);
    Settings saved;
    saved.*c.saved = true;
    app().settings.replace(saved);
    shell().clear_events();
    app().drag.press.replace(PressRecord{});
    auto clicks = app().drag.clicks.load();

    testing::internal::CaptureStderr();
    apply_saved_settings(app());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(c.helper) + " spawn 失败: No such file or directory (os error 2)\n");
    // Switching highlighting makes a pending drag selection stale even when caretscout does not start.
    bool highlighting = c.saved == &Settings::sel_hi;
    EXPECT_EQ(app().drag.clicks.load(), clicks + (highlighting ? 1 : 0));
    EXPECT_EQ(app().drag.press.copy().has_value(), !highlighting);

    Json state = last_state();
    EXPECT_EQ(state[c.key], false);
    EXPECT_EQ(state["preferences"][c.key], true);
    EXPECT_FALSE(pointerveil().has_value() || caretscout().has_value());
  }
}

TEST_F(HelpersTest, NextApplyAfterAStartFailureTriesAgainAndAnUnchangedFlagKeepsTheHelper) {
  Settings saved;
  saved.hide_real = true;
  app().settings.replace(saved);
  testing::internal::CaptureStderr();
  apply_saved_settings(app());
  (void)testing::internal::GetCapturedStderr();
  ASSERT_FALSE(pointerveil().has_value());

  install_script("pointerveil", "sleeper.sh");
  apply_saved_settings(app());
  auto first = pointerveil();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(last_state()["hide_real"], true);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(binaries() / "pointerveil.started"); }));

  apply_saved_settings(app());
  ASSERT_TRUE(pointerveil().has_value());
  EXPECT_EQ(pointerveil()->pid, first->pid);

  set_hide_real(app(), false);
  EXPECT_FALSE(pointerveil().has_value());
  EXPECT_TRUE(process_gone(first->pid));
}

TEST_F(HelpersTest, PointerveilIgnoringSigtermIsStillStopped) {
  install_script("pointerveil", "term_ignoring.sh");
  set_hide_real(app(), true);
  auto child = pointerveil();
  ASSERT_TRUE(child.has_value());
  // Only once the script ignores SIGTERM does the stop have something to prove.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(binaries() / "pointerveil.ready"); }));

  testing::internal::CaptureStderr();
  set_hide_real(app(), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(pointerveil().has_value());
  EXPECT_TRUE(process_gone(child->pid));
  EXPECT_EQ(last_state()["hide_real"], false);
}

TEST_F(HelpersTest, CaretscoutLinesReachTheOverlayUntilALineThatIsNotUtf8) {
  write_lines(
      "{\"x\":10,\"y\":20,\"w\":30,\"h\":40}\n"
      " null \n"
      "\r\n"
      "not json\n"
      "[1,2]\n"
      "{\"x\":1.5,\"y\":2,\"w\":30,\"h\":10,\"z\":true}\r\n"
      "\xff\xfe\n"
      "{\"x\":1,\"y\":1,\"w\":1,\"h\":1}\n");
  install_script("caretscout", "replay_lines.sh");
  start_caretscout_with_effects_on();

  ASSERT_TRUE(wait_until([&] { return reader_done(); })) << "the reader did not end at the line that is not UTF-8";
  std::vector<std::string> expected = {
      "wsp:selection overlay {\"h\":40.0,\"w\":30.0,\"x\":10.0,\"y\":20.0}",
      "wsp:selection overlay null",
      "wsp:selection overlay null",
      "wsp:selection overlay null",
      "wsp:selection overlay null",  // an array is a selection without a rectangle
      "wsp:selection overlay {\"h\":10.0,\"w\":30.0,\"x\":1.5,\"y\":2.0}",
  };
  EXPECT_EQ(test::describe(overlay_selections()), expected);
  EXPECT_TRUE(app().drag.selection_seen_at.copy().has_value());

  // caretscout itself still runs until highlighting is switched off.
  auto child = caretscout();
  ASSERT_TRUE(child.has_value());
  EXPECT_FALSE(process_gone(child->pid));
}

TEST_F(HelpersTest, SwitchingHighlightOffKillsCaretscoutAndEndsTheReader) {
  write_lines("{\"x\":100,\"y\":100,\"w\":10,\"h\":10}\n");
  install_script("caretscout", "replay_lines.sh");
  auto clicks = app().drag.clicks.load();
  app().drag.press.replace(PressRecord{});
  start_caretscout_with_effects_on();
  EXPECT_EQ(app().drag.clicks.load(), clicks + 1);
  EXPECT_FALSE(app().drag.press.copy().has_value());
  ASSERT_TRUE(wait_until([&] { return overlay_selections().size() == 1; }));
  auto child = caretscout();
  EXPECT_FALSE(reader_done());

  shell().clear_events();
  set_selection_highlight(app(), false);
  EXPECT_EQ(app().drag.clicks.load(), clicks + 2);
  EXPECT_FALSE(caretscout().has_value());
  EXPECT_TRUE(process_gone(child->pid));
  EXPECT_EQ(test::describe(shell().events()), (std::vector<std::string>{"wsp:selection * null", "wsp:state"}));
  EXPECT_TRUE(wait_until([&] { return reader_done(); }));
}

TEST_F(HelpersTest, CaretscoutWhoseReaderCannotStartIsStoppedAgain) {
  write_lines("");  // a script that gets as far as reading them before it is killed says nothing
  install_script("caretscout", "replay_lines.sh");
  app().state.with([](AppState& s) { s.enabled = true; });
  shell().thread_start_fails = true;
  testing::internal::CaptureStderr();
  set_selection_highlight(app(), true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caretscout spawn 失败: 无法启动读取线程\n");
  EXPECT_FALSE(caretscout().has_value());
  EXPECT_EQ(last_state()["sel_hi"], false);
}

TEST_F(HelpersTest, LinesWhileEffectsAreOffAreStampedButNotRouted) {
  write_lines("{\"x\":100,\"y\":100,\"w\":10,\"h\":10}\n\xc0\n");
  install_script("caretscout", "replay_lines.sh");
  remember_handles();
  set_selection_highlight(app(), true);  // effects never switched on
  ASSERT_TRUE(wait_until([&] { return reader_done(); }));
  EXPECT_TRUE(app().drag.selection_seen_at.copy().has_value());
  EXPECT_TRUE(overlay_selections().empty());
}

TEST_F(HelpersTest, HelpersGetNoDescriptorsOfOurs) {
  // caretscout's pipe must not reach pointerveil, nor any descriptor opened without O_CLOEXEC.
  write_lines("");
  install_script("caretscout", "replay_lines.sh");
  install_helper("pointerveil", WSP_TEST_FD_REPORT);
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  start_caretscout_with_effects_on();
  set_hide_real(app(), true);
  ::close(stray);
  ASSERT_TRUE(pointerveil().has_value());
  auto report = binaries() / "pointerveil.fds";
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(report); }));
  EXPECT_EQ(test::read_text(report), "");

  // With no copy of the pipe's writing end elsewhere, killing caretscout ends the reader.
  set_selection_highlight(app(), false);
  EXPECT_TRUE(wait_until([&] { return reader_done(); }));
}

TEST_F(HelpersTest, QuitStopsBothHelpersBeforeExiting) {
  auto [veil, scout] = start_both_helpers();
  ASSERT_FALSE(HasFailure());

  handle_app_action(app(), "quit");
  EXPECT_EQ(shell().exit_code, 0);
  EXPECT_FALSE(pointerveil().has_value() || caretscout().has_value());
  EXPECT_TRUE(process_gone(veil.pid));
  EXPECT_TRUE(process_gone(scout.pid));
  EXPECT_TRUE(wait_until([&] { return reader_done(); }));
}

struct Installs final : Updater {
  Result<std::optional<Update>> do_check() override { return std::optional<Update>{}; }
  Status do_download_and_install(const Update&) override { return ok(); }
};

void install_an_update(App& app) {
  update_install_task(app.handle(), std::make_shared<Installs>(), Update{"1.0.0", "https://x/p", 10, "sig"});
}

// An update restarts into the new version in the same process, which knows nothing of the old helpers.
TEST_F(HelpersTest, AnUpdatesRestartStopsBothHelpersFirst) {
  auto [veil, scout] = start_both_helpers();
  ASSERT_FALSE(HasFailure());

  install_an_update(app());
  EXPECT_EQ(shell().restarts, 1);
  EXPECT_FALSE(pointerveil().has_value() || caretscout().has_value());
  EXPECT_TRUE(process_gone(veil.pid));
  EXPECT_TRUE(process_gone(scout.pid));
  EXPECT_TRUE(wait_until([&] { return reader_done(); }));
}

// A restart that does not happen leaves this version running: the helpers stopped for it come back as
// the saved settings have them, and the user hears that the update failed.
TEST_F(HelpersTest, AFailedRestartBringsTheSavedHelpersBackAndSaysSo) {
  struct Case {
    const char* what;
    bool enabled, hide_real, sel_hi;
  } cases[] = {
      {"both saved on", true, true, true},
      {"only hiding saved on", true, true, false},
      {"only highlighting saved on", true, false, true},
      {"effects paused", false, true, true},
  };
  shell().restart_outcome = fail("Permission denied (os error 13)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [veil, scout] = start_both_helpers();
    ASSERT_FALSE(HasFailure());
    Settings saved;
    saved.enabled = c.enabled;
    saved.hide_real = c.hide_real;
    saved.sel_hi = c.sel_hi;
    app().settings.replace(saved);
    shell().dialogs.clear();

    testing::internal::CaptureStderr();
    install_an_update(app());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Wisplet: cannot restart: Permission denied (os error 13)\n");
    EXPECT_TRUE(process_gone(veil.pid));
    EXPECT_TRUE(process_gone(scout.pid));
    AppState st = running_flags(app());
    EXPECT_EQ(st.hide_real, c.enabled && c.hide_real);
    EXPECT_EQ(st.sel_hi, c.enabled && c.sel_hi);
    auto now_veil = pointerveil();
    auto now_scout = caretscout();
    EXPECT_EQ(now_veil.has_value(), st.hide_real);
    EXPECT_EQ(now_scout.has_value(), st.sel_hi);
    for (const auto& now : {now_veil, now_scout}) {
      EXPECT_TRUE(!now || !process_gone(now->pid));
    }
    ASSERT_EQ(shell().dialogs.size(), 1u);
    EXPECT_EQ(shell().dialogs[0].first.title, "Wisplet");
    EXPECT_EQ(shell().dialogs[0].first.text, "更新下载/安装失败,请稍后再试");

    set_hide_real(app(), false);
    set_selection_highlight(app(), false);
    EXPECT_TRUE(wait_until([&] { return reader_done(); }));
  }
}

}  // namespace
}  // namespace wsp::test
