// Applying the saved settings and switching effects off, as whole ordered event lists.
#include "app/effects.h"

#include <gtest/gtest.h>

#include "app/tray.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

using Lines = std::vector<std::string>;

class EffectsTest : public test::CoreTest {
 protected:
  Lines take() { return test::describe(shell().take_events()); }
  AppState running() { return running_flags(app()); }
};

TEST_F(EffectsTest, ApplyWithEffectsOnSendsEnabledBeforePackAndEverySwitchAgain) {
  app().overlays.last_cursor.replace(LastCursor{"overlay", 10, 20});
  // Presentation detection had the spotlight on; the saved spotlight (off) wins.
  set_spotlight(app(), true, true);
  shell().clear_events();

  const Lines expected = {
      "wsp:enabled * true",
      "wsp:pack * \"brand\"",
      "wsp:state",
      "wsp:precision * false",
      "wsp:state",
      "wsp:state",  // hide_real unchanged
      "wsp:spotlight * false",
      "wsp:state",
      "wsp:state",  // present_auto
      "wsp:state",  // sel_hi unchanged
      "wsp:cursor overlay {\"x\":10.0,\"y\":20.0}",
      "wsp:state",
  };
  apply_saved_settings(app());
  EXPECT_EQ(take(), expected);
  AppState st = running();
  EXPECT_EQ(st.pack, "brand");
  EXPECT_TRUE(st.enabled);
  EXPECT_FALSE(st.spotlight);
  EXPECT_FALSE(st.spotlight_auto);

  // Effects already on: the same list again, "wsp:enabled" true included.
  apply_saved_settings(app());
  EXPECT_EQ(take(), expected);
}

TEST_F(EffectsTest, UnknownSavedPackSendsNoPackAndKeepsTheRunningOneWhileTheSwitchesApply) {
  app().state.with([](AppState& s) { s.pack = "orange"; });
  Settings saved;
  saved.pack = "skin-0b5e1d1e-0000-4000-8000-000000000000";  // its skin file was removed
  saved.precision = true;
  saved.spotlight = true;
  app().settings.replace(saved);

  apply_saved_settings(app());
  EXPECT_EQ(take(), (Lines{
                        "wsp:enabled * true",
                        "wsp:precision * true",
                        "wsp:state",
                        "wsp:state",
                        "wsp:spotlight * true",  // no pointer position yet: nothing re-sent
                        "wsp:state",
                        "wsp:state",
                        "wsp:state",
                        "wsp:state",
                    }));
  AppState st = running();
  EXPECT_EQ(st.pack, "orange");
  EXPECT_TRUE(st.precision);
  EXPECT_TRUE(st.spotlight);
  EXPECT_EQ(build_state_snapshot(app())["pack"], "orange");
}

TEST_F(EffectsTest, DisableAllWithAutomaticSpotlightSendsSpotlightOffTwice) {
  app().state.with([](AppState& s) {
    s.pack = "zen";
    s.enabled = true;
    s.precision = true;
    s.present_auto = true;
    s.spotlight = true;
    s.spotlight_auto = true;
  });
  app().drag.press.replace(PressRecord{std::nullopt, 5, 6, false});
  app().drag.selection_seen_at.replace(std::chrono::steady_clock::now());
  auto clicks = app().drag.clicks.load();
  Settings saved;
  saved.pack = "zen";
  saved.present_auto = true;
  app().settings.replace(saved);

  disable_all_effects(app());
  EXPECT_EQ(take(), (Lines{
                        "wsp:spotlight * false",  // the automatic spotlight goes with present_auto
                        "wsp:state",
                        "wsp:state",
                        "wsp:spotlight * false",
                        "wsp:state",
                        "wsp:state",  // sel_hi was off
                        "wsp:state",  // hide_real was off
                        "wsp:precision * false",
                        "wsp:state",
                        "wsp:enabled * false",
                        "wsp:selection * null",
                        "wsp:state",
                    }));
  AppState st = running();
  EXPECT_FALSE(st.enabled || st.precision || st.present_auto || st.spotlight || st.spotlight_auto);
  EXPECT_EQ(st.pack, "zen");
  EXPECT_EQ(app().settings.copy(), saved);
  EXPECT_FALSE(app().drag.press.copy().has_value());
  EXPECT_FALSE(app().drag.selection_seen_at.copy().has_value());
  EXPECT_EQ(app().drag.clicks.load(), clicks + 1);
}

TEST_F(EffectsTest, ApplyWithEffectsSavedOffSwitchesEverythingOff) {
  apply_saved_settings(app());
  Settings saved = app().settings.copy();
  saved.enabled = false;
  app().settings.replace(saved);
  shell().clear_events();

  apply_saved_settings(app());
  Lines events = take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "wsp:state");  // present_auto off, no automatic spotlight
  EXPECT_EQ(events[1], "wsp:spotlight * false");
  EXPECT_EQ((Lines{events.end() - 3, events.end()}),
            (Lines{"wsp:enabled * false", "wsp:selection * null", "wsp:state"}));
  EXPECT_FALSE(running().enabled);
  EXPECT_EQ(running().pack, "brand");  // the pack stays for the next resume
}

TEST_F(EffectsTest, PresentAutoOffLeavesAUserSpotlightOn) {
  set_spotlight(app(), true, false);
  set_present_auto(app(), true);
  shell().clear_events();
  set_present_auto(app(), false);
  EXPECT_EQ(take(), (Lines{"wsp:state"}));
  EXPECT_TRUE(running().spotlight);
}

}  // namespace
}  // namespace wsp::test
