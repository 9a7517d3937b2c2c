#pragma once
// The pointer thread and the drag-selection job. One poll is split from the 8 ms sleep and
// time comes from a Clock, so tests drive polls one by one and control time instead of sleeping.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "core/app.h"

namespace wsp {

inline constexpr std::chrono::milliseconds kPointerPollPeriod{8};
// A pointer unchanged this long rests: the thread then waits for the window system to report
// activity, and polls at least this often for moves it reports none for (another program warping it).
inline constexpr std::chrono::milliseconds kPointerRestAfter{200};
inline constexpr std::chrono::milliseconds kRestingPollPeriod{100};
inline constexpr std::chrono::milliseconds kWindowCheckPeriod{32};
inline constexpr std::chrono::milliseconds kDragSelectionDelay{180};
inline constexpr std::chrono::milliseconds kRecentSelection{350};

// Where the pointer thread and the drag jobs take the time from.
struct Clock {
  std::function<MonoInstant()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  static Clock real();
};

// Truncates toward zero to i32, saturating at the ends; not-a-number gives 0.
std::int32_t truncate_to_i32(double v);

struct DragSelectionJob {
  AppHandle app;
  PressRecord record;
  std::uint64_t clicks = 0;  // DragState.clicks read at the release
  std::int32_t press_x = 0, press_y = 0;
  std::int32_t release_x = 0, release_y = 0;
  Clock clock = Clock::real();
};

// The job: wait 180 ms, then draw the box around the dragged range unless something says otherwise.
void finish_drag_selection(DragSelectionJob& job);
// Entry of one detached job thread.
void drag_selection_thread_main(DragSelectionJob job);

// The pointer thread's private state and one poll (the loop is polls with a pause between).
class CursorTracker {
 public:
  using JobStarter = std::function<void(DragSelectionJob)>;

  // `source` is not null. Reads the press count and takes the clock's instant as the last window check.
  // By default each job runs on a thread started through the shell; one that cannot start is dropped.
  CursorTracker(AppHandle app, std::unique_ptr<PointerSource> source, Clock clock = Clock::real(),
                JobStarter start_job = {});

  void poll();
  // Until the next poll is due: 8 ms, or while the pointer rests (unchanged and the button up for
  // kPointerRestAfter) until the source reports activity, at most kRestingPollPeriod.
  void pause();

 private:
  void move_to(std::int32_t x, std::int32_t y);

  AppHandle app_;
  std::unique_ptr<PointerSource> source_;
  Clock clock_;
  JobStarter start_job_;
  std::int32_t prev_x_ = std::numeric_limits<std::int32_t>::min();
  std::int32_t prev_y_ = std::numeric_limits<std::int32_t>::min();
  bool prev_down_ = false;
  std::uint32_t prev_count_ = 0;
  MonoInstant last_window_check_;
  MonoInstant last_change_;
};

// Polls forever, every 8 ms while anything happens; returns only when the shell gives no pointer source.
void cursor_tracking_loop(AppHandle app);
// Entry of the pointer thread.
void cursor_thread_main(AppHandle app);

}  // namespace wsp
