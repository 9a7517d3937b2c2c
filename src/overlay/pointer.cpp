#include "overlay/pointer.h"

#include <cmath>
#include <limits>
#include <thread>

#include "overlay/routing.h"
#include "overlay/window_info.h"

namespace wsp {

namespace {

std::pair<bool, bool> enabled_and_sel_hi(App& app) {
  return app.state.with([](AppState& s) { return std::make_pair(s.enabled, s.sel_hi); });
}

double distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// A job whose thread cannot be started is dropped: no box for that drag, and the polls go on.
void start_job_thread(DragSelectionJob job) {
  Shell& shell = job.app->shell;
  auto shared = std::make_shared<DragSelectionJob>(std::move(job));
  (void)shell.start_thread("drag-selection", [shared] { drag_selection_thread_main(std::move(*shared)); });
}

}  // namespace

Clock Clock::real() {
  return Clock{[] { return std::chrono::steady_clock::now(); },
               [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

std::int32_t truncate_to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);  // toward zero
}

CursorTracker::CursorTracker(AppHandle app, std::unique_ptr<PointerSource> source, Clock clock,
                             JobStarter start_job)
    : app_(std::move(app)),
      source_(std::move(source)),
      clock_(std::move(clock)),
      start_job_(start_job ? std::move(start_job) : JobStarter(start_job_thread)) {
  last_window_check_ = clock_.now();
  last_change_ = last_window_check_;
  prev_count_ = source_->left_press_count();
}

void CursorTracker::move_to(std::int32_t x, std::int32_t y) {
  App& app = *app_;
  Overlays& ov = app.overlays;
  if (auto hit = overlay_at_point(app, x, y)) {
    {
      auto hovered = ov.hovered_label.lock();
      if (*hovered && **hovered != hit->label) {
        std::string prev = std::move(**hovered);
        *hovered = std::nullopt;
        (void)emit_cursor_leave(app, prev);  // under hovered_label
      }
      if (!*hovered) *hovered = hit->label;
    }
    ov.last_cursor.replace(LastCursor{hit->label, hit->x, hit->y});
    (void)emit_to_overlay(app, hit->label, "wsp:cursor", Json{{"x", hit->x}, {"y", hit->y}});
  } else {
    auto hovered = ov.hovered_label.lock();
    if (auto prev = std::exchange(*hovered, std::nullopt)) (void)emit_cursor_leave(app, *prev);
    ov.last_cursor.replace(std::nullopt);  // hovered_label before last_cursor
  }
  prev_x_ = x;
  prev_y_ = y;
}

void CursorTracker::poll() {
  App& app = *app_;

  // The count before the one query of position and button: a press between the two is then seen as
  // a press now and not also as a whole click at the next poll.
  const std::uint32_t c = source_->left_press_count();
  // No reading this time: the poll is skipped and no state changes.
  auto reading = source_->read();
  if (!reading) return;
  const std::int32_t x = truncate_to_i32(reading->at.x);
  const std::int32_t y = truncate_to_i32(reading->at.y);
  const bool d = reading->left_down;
  if (x != prev_x_ || y != prev_y_ || d != prev_down_ || c != prev_count_) last_change_ = clock_.now();

  // Moves are sent whether effects are on or off: the pages always know where the pointer is.
  if (x != prev_x_ || y != prev_y_) move_to(x, y);

  // While held, look at the pressed window at most every 32 ms.
  if (d && prev_down_) {
    MonoInstant now = clock_.now();
    if (now - last_window_check_ >= kWindowCheckPeriod) {
      {
        auto press = app.drag.press.lock();
        if (*press) check_press_window_moved(app.shell, **press);
      }
      last_window_check_ = now;
    }
  }

  // A whole click between two polls: no "wsp:down".
  if (c != prev_count_ && !d && !prev_down_) {
    app.drag.clicks.fetch_add(1, std::memory_order_acq_rel);
    auto [enabled, sel_hi] = enabled_and_sel_hi(app);
    if (enabled) {
      emit_click_at(app, x, y);
      if (sel_hi) route_selection_rect(app, std::nullopt);
    }
  }

  // A change of the button goes to every window, effects on or off.
  if (d != prev_down_) {
    (void)app.shell.emit(EventTarget::any(), "wsp:down", Json{{"down", d}});
    auto [enabled, sel_hi] = enabled_and_sel_hi(app);

    if (d) {
      // Press.
      app.drag.clicks.fetch_add(1, std::memory_order_acq_rel);
      std::optional<PressRecord> record;
      if (enabled && sel_hi) record = PressRecord{window_under_point(app.shell, x, y), x, y, false};
      app.drag.press.replace(std::move(record));
      last_window_check_ = clock_.now();
      if (enabled) {
        emit_click_at(app, x, y);
        if (sel_hi) route_selection_rect(app, std::nullopt);
      }
      prev_down_ = true;
    } else {
      // Release.
      if (enabled && sel_hi) {
        std::optional<PressRecord> record = app.drag.press.with([](std::optional<PressRecord>& p) {
          return std::exchange(p, std::nullopt);
        });
        const std::uint64_t clicks = app.drag.clicks.load(std::memory_order_acquire);
        if (record) {
          check_press_window_moved(app.shell, *record);
          const double dx = static_cast<double>(x) - record->press_x;
          const double dy = static_cast<double>(y) - record->press_y;
          if (distance(dx, dy) > 6 && !record->moved) {
            DragSelectionJob job{app_, *record, clicks, record->press_x, record->press_y, x, y, clock_};
            start_job_(std::move(job));
          }
        }
      }
      prev_down_ = false;
    }
  }

  prev_count_ = c;
}

void CursorTracker::pause() {
  const bool resting = !prev_down_ && clock_.now() - last_change_ >= kPointerRestAfter;
  if (resting && source_->wait_for_activity(kRestingPollPeriod)) return;
  clock_.sleep(kPointerPollPeriod);
}

void finish_drag_selection(DragSelectionJob& job) {
  App& app = *job.app;

  job.clock.sleep(kDragSelectionDelay);
  check_press_window_moved(app.shell, job.record);

  // A real selection seen less than 350 ms ago wins over the guess.
  const bool recent = app.drag.selection_seen_at.with([&](const std::optional<MonoInstant>& seen) {
    return seen.has_value() && job.clock.now() - *seen < kRecentSelection;
  });

  auto [enabled, sel_hi] = enabled_and_sel_hi(app);
  if (recent || job.record.moved || !(enabled && sel_hi)) return;

  // The press record is held to the end; a press or switch since the release cancels the job.
  auto press = app.drag.press.lock();
  if (app.drag.clicks.load(std::memory_order_acquire) != job.clicks) return;

  // A drag that starts where no overlay is takes away the box shown anywhere.
  auto hit = overlay_at_point(app, job.press_x, job.press_y);
  if (!hit) {
    clear_overlay_selection(app);
    return;
  }
  const double px = hit->x, py = hit->y;
  const double rx = job.release_x - hit->origin_x;
  const double ry = job.release_y - hit->origin_y;
  const double dx = px - rx, dy = py - ry;
  if (distance(dx, dy) <= 6) return;
  // Across the dragged range, at least 30 wide, from 11 above the higher point to 11 below the lower
  // one: a drag along one line of text gives a box one line high.
  show_selection_on_overlay(app, hit->label, std::min(px, rx), std::min(py, ry) - 11,
                            std::max(std::abs(dx), 30.0), std::abs(dy) + 22);
}

void drag_selection_thread_main(DragSelectionJob job) {
  finish_drag_selection(job);
  job.app.reset();
}

void cursor_tracking_loop(AppHandle app) {
  auto source = app->shell.desktop().open_pointer_source();
  if (!source) return;  // no pointer events for the rest of the run
  CursorTracker tracker(app, std::move(source));
  for (;;) {
    tracker.poll();
    tracker.pause();
  }
}

void cursor_thread_main(AppHandle app) { cursor_tracking_loop(std::move(app)); }

}  // namespace wsp
