// Routing of pointer and selection events to the overlay under a point.
#include "overlay/routing.h"

#include <gtest/gtest.h>

#include "support/overlay_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

// Two displays side by side, the main one 1440 points wide.
struct Routing : ::testing::Test {
  TestApp t;
  Routing() {
    t.app->overlays.rects.replace({{"overlay", 0, 0, 1440, 900, 2}, {"overlay-1", 1440, 0, 1920, 1080, 1}});
  }
  App& app() { return *t.app; }
  std::optional<std::string> selection_label() { return t.app->overlays.selection_label.copy(); }
};

RecordedEvent ev(std::string name, std::string target, const Json& payload) {
  return RecordedEvent{std::move(name), std::move(target), payload.dump()};
}

Json box(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

TEST_F(Routing, OverlaysStateIsTheManagedRegistry) { EXPECT_EQ(&overlays_state(app()), &t.app->overlays); }

TEST_F(Routing, HalfOpenBoundsOnTheSharedEdge) {
  auto right = overlay_at_point(app(), 1440, 300);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->label, "overlay-1");
  EXPECT_EQ(right->x, 0);
  EXPECT_EQ(right->y, 300);
  EXPECT_EQ(right->origin_x, 1440);
  EXPECT_EQ(right->origin_y, 0);
  EXPECT_EQ(right->scale, 1);

  auto left = overlay_at_point(app(), 1439, 300);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->label, "overlay");
  EXPECT_EQ(left->x, 1439);
  EXPECT_EQ(left->scale, 2);

  // The bottom edge of the main display and the right edge of the last one belong to none.
  EXPECT_FALSE(overlay_at_point(app(), 100, 900));
  EXPECT_FALSE(overlay_at_point(app(), 3360, 10));
  EXPECT_FALSE(overlay_at_point(app(), -0.001, 10));
  EXPECT_TRUE(overlay_at_point(app(), 0, 0));
  EXPECT_TRUE(overlay_at_point(app(), 1500, 1079.5));
}

TEST_F(Routing, FirstRectangleInListOrderWins) {
  // Mirrored displays: both at the origin, the first in the list (the main display) wins.
  t.app->overlays.rects.replace({{"overlay", 0, 0, 1440, 900, 2}, {"overlay-1", 0, 0, 1920, 1080, 1}});
  EXPECT_EQ(overlay_at_point(app(), 10, 10)->label, "overlay");
  EXPECT_EQ(overlay_at_point(app(), 1500, 10)->label, "overlay-1");
}

TEST_F(Routing, LabelTargetMeansOneLabel) {
  EXPECT_EQ(label_target("overlay-3"), EventTarget::to_label("overlay-3"));
  EXPECT_FALSE(label_target("overlay").all);
}

TEST_F(Routing, EmitToOverlayChecksTheNameAndSendsToTheLabel) {
  EXPECT_TRUE(emit_to_overlay(app(), "overlay-1", "wsp:cursor", Json{{"x", 1}, {"y", 2}}));
  Status bad = emit_to_overlay(app(), "overlay-1", "wsp cursor", nullptr);
  EXPECT_FALSE(bad);
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay-1", {{"x", 1}, {"y", 2}})}));
}

TEST_F(Routing, EventForALabelWithoutWindowIsNoError) {
  // No window exists at all in this fake: the event reaches nobody, and that is not an error.
  EXPECT_TRUE(emit_to_overlay(app(), "overlay-9", "wsp:selection", nullptr));
  EXPECT_TRUE(emit_cursor_leave(app(), "overlay-9"));
}

TEST_F(Routing, CursorLeaveCarriesNull) {
  EXPECT_TRUE(emit_cursor_leave(app(), "overlay"));
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:leave", "overlay", nullptr)}));
}

TEST_F(Routing, ClickGoesToTheOverlayUnderThePointInItsCoordinates) {
  emit_click_at(app(), 1500, 40);
  emit_click_at(app(), 10, 20);
  emit_click_at(app(), 5000, 20);  // outside every overlay: nothing
  auto events = t.shell.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "wsp:click");
  EXPECT_EQ(events[0].target, "overlay-1");
  EXPECT_EQ(payload(events[0]), (Json{{"x", 60}, {"y", 40}}));
  EXPECT_EQ(events[1].target, "overlay");
  EXPECT_EQ(payload(events[1]), (Json{{"x", 10}, {"y", 20}}));
}

TEST_F(Routing, RectangleDrawnWholeOnTheOverlayOfItsCentre) {
  route_selection_rect(app(), SelectionRect{1400, 100, 100, 20});
  auto events = t.shell.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "wsp:selection");
  EXPECT_EQ(events[0].target, "overlay-1");
  EXPECT_EQ(payload(events[0]), box(-40, 100, 100, 20));
  EXPECT_EQ(selection_label(), "overlay-1");
}

TEST_F(Routing, BoxMovingBetweenOverlaysSendsTheNullFirst) {
  route_selection_rect(app(), SelectionRect{100, 100, 50, 20});
  EXPECT_EQ(selection_label(), "overlay");
  t.shell.clear_events();

  route_selection_rect(app(), SelectionRect{1400, 100, 100, 20});

  auto events = t.shell.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], ev("wsp:selection", "overlay", nullptr));
  EXPECT_EQ(events[1].target, "overlay-1");
  EXPECT_EQ(payload(events[1]), box(-40, 100, 100, 20));
  EXPECT_EQ(selection_label(), "overlay-1");
}

TEST_F(Routing, TwoBoxesOnOneOverlayHaveNoNullBetween) {
  route_selection_rect(app(), SelectionRect{100, 100, 50, 20});
  route_selection_rect(app(), SelectionRect{200, 300, 60, 22});
  auto events = t.shell.take_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(payload(events[0]), box(100, 100, 50, 20));
  EXPECT_EQ(events[1].target, "overlay");
  EXPECT_EQ(payload(events[1]), box(200, 300, 60, 22));
}

TEST_F(Routing, CentreOutsideEveryOverlayClearsTheBox) {
  route_selection_rect(app(), SelectionRect{5000, 5000, 10, 10});  // nothing shown: nothing to clear
  EXPECT_TRUE(t.shell.take_events().empty());

  route_selection_rect(app(), SelectionRect{1500, 100, 10, 10});
  t.shell.clear_events();
  // Centre (1440, 900): below the main display, but on overlay-1 (1080 high): drawn there, no null.
  route_selection_rect(app(), SelectionRect{1430, 890, 20, 20});
  auto events = t.shell.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(payload(events[0]), box(-10, 890, 20, 20));

  route_selection_rect(app(), SelectionRect{-100, 0, 20, 20});
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay-1", nullptr)}));
  EXPECT_EQ(selection_label(), std::nullopt);
}

TEST_F(Routing, WithoutARectangleEveryOverlayHearsNull) {
  route_selection_rect(app(), SelectionRect{1500, 100, 10, 10});
  t.shell.clear_events();

  route_selection_rect(app(), std::nullopt);

  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", nullptr),
                                                               ev("wsp:selection", "overlay-1", nullptr)}));
  EXPECT_EQ(selection_label(), std::nullopt);

  // The next box goes out without a null before it.
  route_selection_rect(app(), SelectionRect{100, 100, 10, 10});
  EXPECT_EQ(t.shell.take_events().size(), 1u);
}

TEST_F(Routing, ClearSendsNullOnlyToTheOverlayShowingABox) {
  clear_overlay_selection(app());
  EXPECT_TRUE(t.shell.take_events().empty());

  show_selection_on_overlay(app(), "overlay-1", 1, 2, 3, 4);
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay-1", box(1, 2, 3, 4))}));
  clear_overlay_selection(app());
  EXPECT_EQ(t.shell.take_events(), (std::vector<RecordedEvent>{ev("wsp:selection", "overlay-1", nullptr)}));
  clear_overlay_selection(app());
  EXPECT_TRUE(t.shell.take_events().empty());
}

TEST_F(Routing, ShowTakesLocalCoordinatesAsGiven) {
  show_selection_on_overlay(app(), "overlay", 10.5, -3, 200, 27);
  show_selection_on_overlay(app(), "overlay-1", 0, 0, 30, 22);
  EXPECT_EQ(t.shell.take_events(),
            (std::vector<RecordedEvent>{ev("wsp:selection", "overlay", box(10.5, -3, 200, 27)),
                                        ev("wsp:selection", "overlay", nullptr),
                                        ev("wsp:selection", "overlay-1", box(0, 0, 30, 22))}));
  EXPECT_EQ(selection_label(), "overlay-1");
}

TEST_F(Routing, ResendCursorOnlyWhenThereIsALastPosition) {
  resend_cursor_to_overlay(app());
  EXPECT_TRUE(t.shell.take_events().empty());

  t.app->overlays.last_cursor.replace(LastCursor{"overlay-1", 60, 300});
  resend_cursor_to_overlay(app());
  EXPECT_EQ(t.shell.take_events(),
            (std::vector<RecordedEvent>{ev("wsp:cursor", "overlay-1", {{"x", 60.0}, {"y", 300.0}})}));

  t.app->overlays.last_cursor.replace(std::nullopt);  // the pointer left every overlay
  resend_cursor_to_overlay(app());
  EXPECT_TRUE(t.shell.take_events().empty());
}

}  // namespace
}  // namespace wsp::test
