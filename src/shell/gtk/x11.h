#pragma once
// Display, pointer and window queries on plain Xlib connections (never GDK's own, so any thread may
// use them as long as each connection stays with one thread or behind a lock).

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "shell/shell.h"

typedef struct _XDisplay Display;

namespace wsp::gtk {

// Connections that we open ourselves; X errors on them are swallowed (a window can vanish between two
// requests) instead of ending the process.
Display* open_private_display();
void close_private_display(Display* dpy);
// Installs the error handler that does so, in front of whatever handler is set (GDK's); once, after GDK
// has opened its display.
void install_error_filter();

struct DisplayList {
  std::vector<DisplayInfo> displays;  // the system's order
  std::optional<DisplayInfo> main;
};
// RandR monitors (the primary is the main display), or the Xinerama heads when Xinerama has more of them
// (head 0 is then the main display); none while RandR lists no monitor. Physical pixels; every display
// gets `scale`.
DisplayList list_displays(Display* dpy, double scale);

// Pointer state on a connection of its own, in points of the current `scale`; the press count comes from
// XInput2 raw button presses that the button map makes left ones.
std::unique_ptr<PointerSource> make_pointer_source(std::shared_ptr<const std::atomic<double>> scale);

// Other programs' windows, front to back, as the seam describes them (each only when the walk reaches it,
// until `visit` says stop); bounds in points (divided by scale). False when no list can be had.
bool walk_stacking_windows(Display* dpy, double scale, const Desktop::WindowVisitor& visit);
std::optional<std::vector<Json>> window_by_id(Display* dpy, unsigned long id, double scale);
// The WM_CLASS class of the active window.
std::optional<std::string> active_window_class(Display* dpy);

}  // namespace wsp::gtk
