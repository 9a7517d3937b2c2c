#pragma once
// One click-through overlay window per display, kept in step with the display layout.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"

namespace wsp {

// The label of the overlay of display k in the sorted list: "overlay", then "overlay-1", "overlay-2", ...
std::string overlay_label(std::size_t k);

// Every overlay window: the page "index.html", created hidden, transparent, bare, fixed and on top.
WindowOptions overlay_window_options();

// Stable: the displays at the main display's position first, the others after, each group in list order.
// Without a main display the list keeps its order.
std::vector<DisplayInfo> sort_monitors_main_first(std::vector<DisplayInfo> displays,
                                                  const std::optional<DisplayInfo>& main_display);

// "x,y,width,height,scale" per display (physical pixels, shortest scale), joined with "|".
std::string layout_signature(const std::vector<DisplayInfo>& sorted);

// Creates, places and destroys the overlay windows and records them in Overlays.rects. Main thread only.
// Failures are printed and retried at the next watcher tick; it never fails.
void sync_overlay_windows(App& app);

// The task the watcher posts to the main thread: one sync, then the handle is released.
void run_sync_overlays_task(AppHandle app);

// Entry of the layout watcher thread; never returns.
void overlay_watch_thread_main(AppHandle app);
// Forever: sleep 2 s, then post run_sync_overlays_task with a fresh handle (a failed post is dropped).
void overlay_layout_watch_loop(AppHandle app);

inline constexpr std::chrono::milliseconds kOverlayWatchPeriod{2000};

// One round of the watcher loop with the sleep supplied, so tests run rounds without waiting.
void overlay_watch_round(const AppHandle& app, const std::function<void(std::chrono::milliseconds)>& sleep);

}  // namespace wsp
