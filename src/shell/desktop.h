#pragma once
// What the window system tells of the desktop: the displays, the pointer, other programs' windows and
// the application in front. None of these waits for the main thread: the pointer thread asks while it
// holds the press record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace wsp {

// A display as the window system reports it, in physical pixels.
struct DisplayInfo {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool operator==(const DisplayInfo&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;
};

// Where the pointer is and whether its left button is down, taken in one query.
struct PointerReading {
  Point at;
  bool left_down = false;
};

// Pointer state as seen from one thread (the real backend keeps one X connection per source).
class PointerSource {
 public:
  virtual ~PointerSource() = default;
  // None when no reading could be made this time.
  virtual std::optional<PointerReading> read() = 0;
  // Left-button presses counted by the window system; wraps around.
  virtual std::uint32_t left_press_count() = 0;
  // Blocks until the window system reports pointer activity (a device moved, a button went down) or
  // `limit` has passed, and says true; false at once when this source cannot hear of activity.
  virtual bool wait_for_activity(std::chrono::milliseconds /*limit*/) { return false; }
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  std::vector<DisplayInfo> displays() { return do_displays(); }
  std::optional<DisplayInfo> main_display() { return do_main_display(); }
  // None when no source can be made; then no pointer events can be had.
  std::unique_ptr<PointerSource> open_pointer_source() { return do_open_pointer_source(); }
  // On-screen windows front to back, one object per window with the keys "owner_pid", "layer",
  // "alpha", "bounds" {"X","Y","Width","Height"} and "number", any of which may be absent. Each window
  // is described only when the walk reaches it, and the walk ends when `visit` returns false, so a
  // search stops paying for windows once it has its answer. False when there is no list to walk.
  // `visit` must not call back into the desktop.
  using WindowVisitor = std::function<bool(const Json&)>;
  bool walk_on_screen_windows(const WindowVisitor& visit) { return do_walk_on_screen_windows(visit); }
  // The whole list, every window described.
  std::optional<std::vector<Json>> on_screen_windows() {
    std::vector<Json> out;
    if (!walk_on_screen_windows([&](const Json& w) {
          out.push_back(w);
          return true;
        })) {
      return std::nullopt;
    }
    return out;
  }
  std::optional<std::vector<Json>> window_by_number(std::uint32_t number) { return do_window_by_number(number); }
  // The identifier of the application in front.
  std::optional<std::string> front_app_id() { return do_front_app_id(); }

 private:
  virtual std::vector<DisplayInfo> do_displays() = 0;
  virtual std::optional<DisplayInfo> do_main_display() = 0;
  virtual std::unique_ptr<PointerSource> do_open_pointer_source() = 0;
  virtual bool do_walk_on_screen_windows(const WindowVisitor& visit) = 0;
  virtual std::optional<std::vector<Json>> do_window_by_number(std::uint32_t number) = 0;
  virtual std::optional<std::string> do_front_app_id() = 0;
};

}  // namespace wsp
