// The pointer thread's polls and the drag-selection job, driven poll by poll against the fake shell's
// pointer, button and press counter, with time under the test's control.
#include "overlay/pointer.h"

#include <gtest/gtest.h>

#include <thread>

#include "overlay/overlay_windows.h"
#include "overlay/routing.h"
#include "support/fake_clock.h"
#include "support/overlay_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

using std::chrono::milliseconds;

RecordedEvent ev(std::string name, std::string target, const Json& payload) {
  return RecordedEvent{std::move(name), std::move(target), payload.dump()};
}
Json xy(double x, double y) { return Json{{"x", x}, {"y", y}}; }
Json box(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

// Main display 1440 × 900 points with a 1920 × 1080 display to its right; the pointer at (0, 0).
struct Pointer : ::testing::Test {
  TestApp t;
  FakeClock time;
  std::vector<DragSelectionJob> jobs;
  std::unique_ptr<CursorTracker> tracker;

  Pointer() {
    set_displays(t.shell, {display_pts(0, 0, 1440, 900, 2), display_pts(1440, 0, 1920, 1080, 1)});
    sync_overlay_windows(*t.app);
  }

  void start() {
    tracker = std::make_unique<CursorTracker>(t.app, t.shell.desktop().open_pointer_source(), time.clock(),
                                              [this](DragSelectionJob j) { jobs.push_back(std::move(j)); });
  }
  // One poll 8 ms after the last.
  void poll() {
    if (!tracker) start();
    time.advance(milliseconds(8));
    tracker->poll();
  }
  // Starts tracking with the pointer at (x, y) and forgets the first poll's events.
  void start_at(double x, double y) {
    t.shell.set_pointer(x, y);
    poll();
    t.shell.clear_events();
  }
  void effects(bool enabled, bool sel_hi) {
    t.app->state.with([&](AppState& s) {
      s.enabled = enabled;
      s.sel_hi = sel_hi;
    });
  }
  void press() {
    t.shell.set_button(true);
    poll();
  }
  void release() {
    t.shell.set_button(false);
    poll();
  }
  std::uint64_t clicks() { return t.app->drag.clicks.load(); }
  std::optional<PressRecord> press_record() { return t.app->drag.press.copy(); }
  std::optional<std::string> hovered() { return t.app->overlays.hovered_label.copy(); }
  std::optional<LastCursor> last_cursor() { return t.app->overlays.last_cursor.copy(); }

  // Effects and highlighting on, an unmoving window of another application under (100, 200).
  void drag_setup() {
    effects(true, true);
    set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 150, 800, 600)});
  }
  // Press at (px, py), drag to (rx, ry), release; returns the events of the release poll.
  std::vector<RecordedEvent> drag(double px, double py, double rx, double ry) {
    start_at(px, py);
    press();
    t.shell.set_pointer(rx, ry);
    poll();
    t.shell.clear_events();
    release();
    return t.shell.take_events();
  }
  void run_job(std::size_t i = 0) { finish_drag_selection(jobs.at(i)); }
};

TEST(PointerTruncation, TowardZeroAndSaturating) {
  EXPECT_EQ(truncate_to_i32(1439.7), 1439);
  EXPECT_EQ(truncate_to_i32(899.2), 899);
  EXPECT_EQ(truncate_to_i32(-0.5), 0);
  EXPECT_EQ(truncate_to_i32(-1.9), -1);
  EXPECT_EQ(truncate_to_i32(1e12), 2147483647);
  EXPECT_EQ(truncate_to_i32(-1e12), -2147483647 - 1);
  EXPECT_EQ(truncate_to_i32(std::nan("")), 0);
}

TEST_F(Pointer, FirstPollSendsCursorEvenWithoutMovement) {
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay", xy(0, 0))}));
  EXPECT_EQ(hovered(), "overlay");
  poll();
  poll();
  EXPECT_TRUE(t.shell.take_events().empty());  // sent only on change
}

TEST_F(Pointer, PositionsAreTruncatedTowardZero) {
  t.shell.set_pointer(1439.7, 899.2);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay", xy(1439, 899))}));
  t.shell.set_pointer(1439.2, 899.9);  // same integers: no move
  poll();
  EXPECT_TRUE(t.shell.take_events().empty());
  t.shell.set_pointer(-0.5, 10.3);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay", xy(0, 10))}));
  auto last = last_cursor();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->label, "overlay");
  EXPECT_EQ(last->x, 0);
  EXPECT_EQ(last->y, 10);
}

TEST_F(Pointer, CrossingDisplaysSendsLeaveThenCursorInLocalPoints) {
  start_at(1000, 300);
  t.shell.set_pointer(1500, 300);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:leave", "overlay", nullptr),
                                                               ev("wsp:cursor", "overlay-1", xy(60, 300))}));
  EXPECT_EQ(hovered(), "overlay-1");
  EXPECT_EQ(last_cursor()->label, "overlay-1");
  EXPECT_EQ(last_cursor()->x, 60);

  t.shell.set_pointer(1501, 301);  // within the same overlay: no leave
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay-1", xy(61, 301))}));
}

TEST_F(Pointer, ADisplayWithoutOverlayGivesOneLeaveThenSilence) {
  TestApp other;
  set_displays(other.shell, {display_pts(0, 0, 1440, 900), display_pts(1440, 0, 1920, 1080)});
  other.shell.failing_builds = {"overlay-1"};
  testing::internal::CaptureStderr();
  sync_overlay_windows(*other.app);
  (void)testing::internal::GetCapturedStderr();

  CursorTracker tr(other.app, other.shell.desktop().open_pointer_source(), time.clock(), [](DragSelectionJob) {});
  other.shell.set_pointer(1000, 300);
  tr.poll();
  other.shell.clear_events();

  other.shell.set_pointer(1500, 300);
  tr.poll();
  EXPECT_EQ(other.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:leave", "overlay", nullptr)}));
  EXPECT_EQ(other.app->overlays.last_cursor.copy().has_value(), false);
  EXPECT_EQ(other.app->overlays.hovered_label.copy().has_value(), false);

  tr.poll();
  other.shell.set_pointer(1600, 500);
  tr.poll();
  other.shell.set_pointer(1700, 510);
  tr.poll();
  EXPECT_TRUE(other.shell.take_events().empty());

  // Back on the main display: a cursor, and no leave (nothing was hovered).
  other.shell.set_pointer(10, 10);
  tr.poll();
  EXPECT_EQ(other.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay", xy(10, 10))}));
}

TEST_F(Pointer, ALostReadingSkipsThePollWithoutTouchingState) {
  effects(true, false);
  start_at(100, 100);
  set_pointer_none(t.shell);
  t.shell.add_presses(1);  // a whole click while no reading could be made
  poll();
  EXPECT_TRUE(t.shell.take_events().empty());
  EXPECT_EQ(clicks(), 0u);
  // The previous press count stayed: the next good poll sees the whole click.
  t.shell.set_pointer(100, 100);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:click", "overlay", xy(100, 100))}));
  EXPECT_EQ(clicks(), 1u);
}

TEST_F(Pointer, EffectsOffStillSendCursorLeaveAndDownButNoClick) {
  effects(false, true);
  start_at(100, 100);
  press();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:down", "*", {{"down", true}})}));
  EXPECT_EQ(clicks(), 1u);
  EXPECT_FALSE(press_record().has_value());

  t.shell.set_pointer(1500, 100);
  poll();
  release();
  EXPECT_EQ(t.shell.take_events(),
            (std::vector<RecordedEvent>{ev("wsp:leave", "overlay", nullptr), ev("wsp:cursor", "overlay-1", xy(60, 100)),
                                        ev("wsp:down", "*", {{"down", false}})}));
  EXPECT_TRUE(jobs.empty());

  t.shell.add_presses(1);  // a whole click: counted, nothing sent
  poll();
  EXPECT_TRUE(t.shell.take_events().empty());
  EXPECT_EQ(clicks(), 2u);
}

TEST_F(Pointer, PressWithEffectsOnSendsDownThenClick) {
  effects(true, false);
  start_at(1500, 40);
  press();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:down", "*", {{"down", true}}),
                                                               ev("wsp:click", "overlay-1", xy(60, 40))}));
  EXPECT_EQ(clicks(), 1u);
  EXPECT_FALSE(press_record().has_value());  // no highlighting: no record
  poll();                                     // held: nothing more
  EXPECT_TRUE(t.shell.take_events().empty());
  release();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:down", "*", {{"down", false}})}));
  EXPECT_EQ(clicks(), 1u);
}

TEST_F(Pointer, WholeClickWithinOnePoll) {
  effects(true, false);
  start_at(200, 300);
  t.shell.add_presses(1);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:click", "overlay", xy(200, 300))}));
  EXPECT_EQ(clicks(), 1u);

  // With highlighting on, the box goes away from every overlay too.
  effects(true, true);
  t.shell.add_presses(3);  // several clicks between two polls are one change of the count
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:click", "overlay", xy(200, 300)),
                                                               ev("wsp:selection", "overlay", nullptr),
                                                               ev("wsp:selection", "overlay-1", nullptr)}));
  EXPECT_EQ(clicks(), 2u);
}

TEST_F(Pointer, PressWithHighlightingClearsTheBoxAndStoresTheRecord) {
  drag_setup();
  start_at(100, 200);
  time.advance(milliseconds(3));
  press();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:down", "*", {{"down", true}}),
                                                               ev("wsp:click", "overlay", xy(100, 200)),
                                                               ev("wsp:selection", "overlay", nullptr),
                                                               ev("wsp:selection", "overlay-1", nullptr)}));
  auto rec = press_record();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->window, (PressWindow{42, 50, 150, 800, 600}));
  EXPECT_EQ(rec->press_x, 100);
  EXPECT_EQ(rec->press_y, 200);
  EXPECT_FALSE(rec->moved);
}

TEST_F(Pointer, PressWithoutAWindowListStillRecords) {
  drag_setup();
  set_window_list(t.shell, std::nullopt);
  start_at(100, 200);
  press();
  auto rec = press_record();
  ASSERT_TRUE(rec);
  EXPECT_FALSE(rec->window.has_value());
  // A later drag can still give a box.
  t.shell.set_pointer(300, 205);
  poll();
  release();
  ASSERT_EQ(jobs.size(), 1u);
  t.shell.clear_events();
  run_job();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(100, 189, 200, 27))}));
}

TEST_F(Pointer, APressWithEffectsOffReplacesTheRecordWithNone) {
  drag_setup();
  start_at(100, 200);
  press();
  release();
  press();
  ASSERT_TRUE(press_record());
  release();  // the record is taken
  EXPECT_FALSE(press_record());
  press();
  ASSERT_TRUE(press_record());
  effects(false, true);
  release();  // effects off: the record is not taken at the release
  EXPECT_TRUE(press_record());
  press();  // and the next press stores none
  EXPECT_FALSE(press_record());
}

TEST_F(Pointer, DragAlongALineGivesABoxOneLineHigh) {
  drag_setup();
  auto events = drag(100, 200, 300, 205);
  EXPECT_EQ(events, (std::vector<RecordedEvent>{ev("wsp:down", "*", {{"down", false}})}));
  ASSERT_EQ(jobs.size(), 1u);
  const DragSelectionJob& job = jobs[0];
  EXPECT_EQ(job.press_x, 100);
  EXPECT_EQ(job.press_y, 200);
  EXPECT_EQ(job.release_x, 300);
  EXPECT_EQ(job.release_y, 205);
  EXPECT_EQ(job.clicks, clicks());
  EXPECT_EQ(job.app, t.app);
  EXPECT_FALSE(press_record());  // taken at the release

  time.slept.clear();
  run_job();
  EXPECT_EQ(time.slept, std::vector<milliseconds>{milliseconds(180)});
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(100, 189, 200, 27))}));
  EXPECT_EQ(t.app->overlays.selection_label.copy(), "overlay");
}

TEST_F(Pointer, ShortWideDragGetsTheMinimumWidth) {
  drag_setup();
  drag(100, 200, 103, 300);
  ASSERT_EQ(jobs.size(), 1u);
  run_job();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(100, 189, 30, 122))}));
}

TEST_F(Pointer, UpwardDragToTheLeft) {
  drag_setup();
  drag(300, 400, 120, 210);
  ASSERT_EQ(jobs.size(), 1u);
  run_job();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(120, 199, 180, 212))}));
}

TEST_F(Pointer, OnlyADragOfMoreThanSixPixelsStartsAJob) {
  drag_setup();
  struct Case {
    double rx, ry;
    bool job;
  };
  const Case cases[] = {
      {106, 200, false},  // exactly 6
      {100, 194, false},  // exactly 6, upward
      {104, 204, false},  // √32
      {107, 200, true},
      {105, 204, true},   // √41
      {94, 200, false},   // exactly 6, leftward
  };
  for (const auto& c : cases) {
    jobs.clear();
    drag(100, 200, c.rx, c.ry);
    EXPECT_EQ(jobs.size(), c.job ? 1u : 0u) << c.rx << "," << c.ry;
  }
}

TEST_F(Pointer, NoJobWithoutHighlightingOrEffects) {
  effects(true, false);
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 150, 800, 600)});
  drag(100, 200, 300, 205);
  EXPECT_TRUE(jobs.empty());
}

TEST_F(Pointer, HighlightingSwitchedOnDuringTheHoldGivesNoJob) {
  effects(true, false);
  start_at(100, 200);
  press();
  effects(true, true);
  t.shell.set_pointer(300, 205);
  poll();
  release();  // the record was none
  EXPECT_TRUE(jobs.empty());
}

TEST_F(Pointer, WindowMovedDuringTheDragGivesNoJob) {
  drag_setup();
  start_at(100, 200);
  press();
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 60, 150, 800, 600)});  // dragged by its title
  t.shell.set_pointer(300, 205);
  poll();
  release();  // the check at the release finds it moved
  EXPECT_TRUE(jobs.empty());
}

TEST_F(Pointer, ResizedOrClosedWindowGivesNoJob) {
  drag_setup();
  start_at(100, 200);
  press();
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 150, 900, 600)});
  t.shell.set_pointer(300, 205);
  poll();
  release();
  EXPECT_TRUE(jobs.empty());

  drag_setup();
  start_at(100, 200);
  press();
  set_window_list(t.shell, std::vector<Json>{window_entry(7, 0, 0, 2000, 2000)});
  t.shell.set_pointer(300, 205);
  poll();
  release();
  EXPECT_TRUE(jobs.empty());
}

TEST_F(Pointer, WindowLookedAtEvery32MsWhileHeld) {
  drag_setup();
  start_at(100, 200);
  press();  // last window check := the press
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 70, 150, 800, 600)});
  time.advance(milliseconds(15));
  poll();  // 23 ms after the press: not yet
  EXPECT_FALSE(press_record()->moved);
  time.advance(milliseconds(1));
  poll();  // 32 ms: looked at
  EXPECT_TRUE(press_record()->moved);

  // Moving it back does not undo the finding.
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 150, 800, 600)});
  time.advance(milliseconds(40));
  poll();
  EXPECT_TRUE(press_record()->moved);
  t.shell.set_pointer(300, 205);
  poll();
  release();
  EXPECT_TRUE(jobs.empty());
}

TEST_F(Pointer, WindowMovedBackBeforeTheCheckCountsAsUnmoved) {
  // Moved and back between two checks of the held button: the checks see nothing.
  drag_setup();
  start_at(100, 200);
  press();
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 70, 150, 800, 600)});
  poll();  // 8 ms: no check
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 150, 800, 600)});
  t.shell.set_pointer(300, 205);
  poll();
  release();
  EXPECT_EQ(jobs.size(), 1u);
}

TEST_F(Pointer, WindowMovedOrClosedAfterTheReleaseGivesNoBox) {
  drag_setup();
  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 1u);
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 50, 160, 800, 600)});
  run_job();
  EXPECT_TRUE(t.shell.take_events().empty());

  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 2u);
  set_window_list(t.shell, std::vector<Json>{});
  run_job(1);
  EXPECT_TRUE(t.shell.take_events().empty());
}

TEST_F(Pointer, RecentCaretscoutSelectionWins) {
  drag_setup();
  drag(100, 200, 300, 205);
  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 2u);
  // The job checks 180 ms after the release; a selection 349 ms before that check is recent.
  const MonoInstant check_at = time.t + milliseconds(180);
  t.app->drag.selection_seen_at.replace(check_at - milliseconds(349));
  run_job(1);
  EXPECT_TRUE(t.shell.take_events().empty());

  // 350 ms before the check it is no longer recent. (time has moved 180 ms with the sleep above.)
  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 3u);
  t.app->drag.selection_seen_at.replace(time.t + milliseconds(180) - milliseconds(350));
  run_job(2);
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(100, 189, 200, 27))}));
}

TEST_F(Pointer, ANewPressWithin180MsCancelsTheJob) {
  drag_setup();
  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 1u);
  t.shell.clear_events();
  press();  // before the job's check
  t.shell.clear_events();
  run_job();
  EXPECT_TRUE(t.shell.take_events().empty());
}

TEST_F(Pointer, AWholeClickOrASwitchCancelsTheJob) {
  drag_setup();
  drag(100, 200, 300, 205);
  t.shell.add_presses(1);
  poll();
  t.shell.clear_events();
  run_job();
  EXPECT_TRUE(t.shell.take_events().empty());

  drag(100, 200, 300, 205);
  t.app->drag.clicks.fetch_add(1);  // as switching highlighting or all effects does
  run_job(1);
  EXPECT_TRUE(t.shell.take_events().empty());
}

TEST_F(Pointer, JobGivesUpWhenEffectsOrHighlightingWentOff) {
  drag_setup();
  drag(100, 200, 300, 205);
  effects(true, false);
  run_job();
  EXPECT_TRUE(t.shell.take_events().empty());
  effects(true, true);
  drag(100, 200, 300, 205);
  effects(false, true);
  run_job(1);
  EXPECT_TRUE(t.shell.take_events().empty());
}

TEST_F(Pointer, ReleaseOnAnotherDisplayDrawsInThePressOverlaysCoordinates) {
  drag_setup();
  drag(1400, 200, 1500, 230);
  ASSERT_EQ(jobs.size(), 1u);
  run_job();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(1400, 189, 100, 52))}));

  // A box on the second display, in overlay-1's coordinates. (The press already sent null to every
  // overlay, so the job sends the box alone.)
  drag(1500, 100, 1700, 104);
  ASSERT_EQ(jobs.size(), 2u);
  run_job(1);
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay-1", box(60, 89, 200, 26))}));
  EXPECT_EQ(t.app->overlays.selection_label.copy(), "overlay-1");
}

TEST_F(Pointer, DragStartingWhereNoOverlayIsClearsTheBox) {
  // Rects of a layout whose second display failed: only the main overlay is placed.
  t.app->overlays.rects.replace({{"overlay", 0, 0, 1440, 900, 2}});
  drag_setup();
  set_window_list(t.shell, std::vector<Json>{window_entry(42, 0, 0, 4000, 2000)});
  drag(1500, 200, 1700, 205);
  ASSERT_EQ(jobs.size(), 1u);
  // A box shown meanwhile (caretscout's, say) goes away instead of a new one being drawn.
  show_selection_on_overlay(*t.app, "overlay", 1, 2, 3, 4);
  t.shell.clear_events();
  run_job();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", nullptr)}));
  EXPECT_FALSE(t.app->overlays.selection_label.copy());
}

TEST_F(Pointer, JobHoldsThePressRecordWhileItShowsTheBox) {
  // The press record is held to the end of the job: a thread that wants it waits for the box.
  drag_setup();
  drag(100, 200, 300, 205);
  ASSERT_EQ(jobs.size(), 1u);
  auto press = t.app->drag.press.lock();
  std::atomic<bool> done{false};
  std::thread job_thread([&] {
    run_job();
    done = true;
  });
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(t.shell.events_named("wsp:selection").empty());
  { auto released = std::move(press); }
  job_thread.join();
  EXPECT_EQ(t.shell.events_named("wsp:selection").size(), 1u);
}

TEST_F(Pointer, PausesStayShortWhileAnythingHappensAndWaitForActivityAtRest) {
  t.shell.pointer_hears_activity = true;
  start_at(100, 100);
  // What the pause after one more poll does, `idle` after the last change.
  auto pause_after = [&](milliseconds idle) {
    time.advance(idle);
    tracker->poll();
    time.slept.clear();
    t.shell.activity_waits.clear();
    tracker->pause();
    if (!time.slept.empty()) return "sleep " + std::to_string(time.slept.at(0).count());
    return "wait " + std::to_string(t.shell.activity_waits.at(0).count());
  };
  EXPECT_EQ(pause_after(milliseconds(0)), "sleep 8");
  EXPECT_EQ(pause_after(milliseconds(150)), "sleep 8");
  EXPECT_EQ(pause_after(milliseconds(50)), "wait 100");  // 200 ms unchanged
  t.shell.set_pointer(101, 100);
  EXPECT_EQ(pause_after(milliseconds(0)), "sleep 8");
  EXPECT_EQ(pause_after(milliseconds(300)), "wait 100");
  t.shell.add_presses(1);  // a whole click between two polls
  EXPECT_EQ(pause_after(milliseconds(0)), "sleep 8");
  // Held down, the pressed window is looked at every 32 ms however still the pointer is.
  t.shell.set_button(true);
  EXPECT_EQ(pause_after(milliseconds(0)), "sleep 8");
  EXPECT_EQ(pause_after(milliseconds(1000)), "sleep 8");
  t.shell.set_button(false);
  EXPECT_EQ(pause_after(milliseconds(0)), "sleep 8");
  EXPECT_EQ(pause_after(milliseconds(300)), "wait 100");
  // A source that cannot hear of activity is polled every 8 ms at rest too.
  t.shell.pointer_hears_activity = false;
  EXPECT_EQ(pause_after(milliseconds(300)), "sleep 8");
}

TEST(PointerThread, EndsWhenThereIsNoPointerSource) {
  TestApp t;
  t.shell.pointer_source_fails = true;
  cursor_tracking_loop(t.app);  // returns at once
  cursor_thread_main(t.app);
  EXPECT_TRUE(t.shell.events().empty());
  EXPECT_EQ(t.app.use_count(), 1);
}

TEST_F(Pointer, ByDefaultAJobRunsOnAThreadOfItsOwn) {
  drag_setup();
  // The tracker's own job starter: the job goes to a thread started through the shell.
  tracker = std::make_unique<CursorTracker>(t.app, t.shell.desktop().open_pointer_source(), time.clock());
  drag(100, 200, 300, 205);
  auto threads = t.shell.take_started_threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0].name, "drag-selection");
  EXPECT_EQ(t.app.use_count(), 3);  // this test, the tracker, the job

  time.slept.clear();
  threads[0].work();
  EXPECT_EQ(time.slept, std::vector<milliseconds>{milliseconds(180)});
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(100, 189, 200, 27))}));
  EXPECT_EQ(t.app.use_count(), 2);  // the job let go of its handle
}

TEST_F(Pointer, AJobWhoseThreadCannotStartIsDropped) {
  drag_setup();
  tracker = std::make_unique<CursorTracker>(t.app, t.shell.desktop().open_pointer_source(), time.clock());
  t.shell.thread_start_fails = true;
  drag(100, 200, 300, 205);
  EXPECT_EQ(t.shell.started_thread_count(), 0u);
  EXPECT_EQ(t.app.use_count(), 2);
  // The polls go on.
  t.shell.set_pointer(400, 400);
  poll();
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay", xy(400, 400))}));
}

}  // namespace
}  // namespace wsp::test
