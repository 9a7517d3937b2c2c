// Displays, the pointer, other programs' windows and the front application, on X connections of our
// own so that any thread may ask.

#include "shell/gtk/backend.h"
#include "shell/gtk/x11.h"

namespace wsp::gtk {

void GtkDesktop::open() {
  std::lock_guard<std::mutex> l(m_);
  main_ = std::this_thread::get_id();
  query_ = open_private_display();
  refresh_scale();
}

// The desktop may change its scale at any time (its settings daemon tells GDK), and GDK sizes our windows
// by the scale it has now: each listing on the main thread takes GDK's, the other threads the last one.
double GtkDesktop::refresh_scale() {
  if (std::this_thread::get_id() == main_) {
    GdkMonitor* m = gdk_display_get_monitor(gdk_display_get_default(), 0);
    if (int s = m ? gdk_monitor_get_scale_factor(m) : 0; s > 0) scale_->store(s);
  }
  return scale_->load();
}

std::vector<DisplayInfo> GtkDesktop::do_displays() {
  std::lock_guard<std::mutex> l(m_);
  if (!query_) return {};
  return list_displays(query_, refresh_scale()).displays;
}

std::optional<DisplayInfo> GtkDesktop::do_main_display() {
  std::lock_guard<std::mutex> l(m_);
  if (!query_) return std::nullopt;
  return list_displays(query_, refresh_scale()).main;
}

// Each source has a connection of its own: the pointer thread polls without taking this lock.
std::unique_ptr<PointerSource> GtkDesktop::do_open_pointer_source() { return make_pointer_source(scale_); }

bool GtkDesktop::do_walk_on_screen_windows(const WindowVisitor& visit) {
  std::lock_guard<std::mutex> l(m_);
  return walk_stacking_windows(query_, refresh_scale(), visit);
}

std::optional<std::vector<Json>> GtkDesktop::do_window_by_number(std::uint32_t number) {
  std::lock_guard<std::mutex> l(m_);
  return window_by_id(query_, number, refresh_scale());
}

std::optional<std::string> GtkDesktop::do_front_app_id() {
  std::lock_guard<std::mutex> l(m_);
  return active_window_class(query_);
}

}  // namespace wsp::gtk
