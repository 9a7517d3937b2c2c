#pragma once
// Displays, window-list entries and payload reading for the overlay tests.

#include <unistd.h>

#include <vector>

#include "shell/fake/fake_shell.h"

namespace wsp::test {

// A display given in points at a scale, as the shell reports it (physical pixels, rounded).
inline DisplayInfo display_pts(double x, double y, double w, double h, double scale = 1.0) {
  auto r = [](double v) { return static_cast<std::int64_t>(v < 0 ? v - 0.5 : v + 0.5); };
  return DisplayInfo{static_cast<std::int32_t>(r(x * scale)), static_cast<std::int32_t>(r(y * scale)),
                     static_cast<std::uint32_t>(r(w * scale)), static_cast<std::uint32_t>(r(h * scale)), scale};
}

// Sets the display list in the system's order and names which of them is the main display.
inline void set_displays(FakeShell& shell, std::vector<DisplayInfo> list, std::size_t main_index = 0) {
  shell.display_list = list;
  shell.main_display_info = list.empty() ? std::nullopt : std::optional<DisplayInfo>(list.at(main_index));
}

// One entry of the on-screen window list: another process's ordinary, opaque window.
inline Json window_entry(std::uint32_t number, double x, double y, double w, double h) {
  return Json{{"owner_pid", static_cast<std::int64_t>(::getpid()) + 1},
              {"layer", 0},
              {"alpha", 1.0},
              {"bounds", {{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}}},
              {"number", number}};
}

inline void set_window_list(FakeShell& shell, std::optional<std::vector<Json>> list) {
  std::lock_guard<std::mutex> l(shell.pointer_mutex);
  shell.window_list = std::move(list);
}

inline void set_pointer_none(FakeShell& shell) {
  std::lock_guard<std::mutex> l(shell.pointer_mutex);
  shell.pointer = std::nullopt;
}

inline Json payload(const RecordedEvent& e) { return Json::parse(e.payload); }

}  // namespace wsp::test
