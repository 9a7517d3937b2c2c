// Displays, the pointer, other programs' windows and the front application, on X connections of our
// own so that any thread may ask.

#include "shell/gtk/backend.h"
#include "shell/gtk/x11.h"

namespace wsp::gtk {

void GtkDesktop::open(double scale) {
  std::lock_guard<std::mutex> l(m_);
  scale_ = scale;
  query_ = open_private_display();
}

std::vector<DisplayInfo> GtkDesktop::do_displays() {
  std::lock_guard<std::mutex> l(m_);
  if (!query_) return {};
  return list_displays(query_, scale_).displays;
}

std::optional<DisplayInfo> GtkDesktop::do_main_display() {
  std::lock_guard<std::mutex> l(m_);
  if (!query_) return std::nullopt;
  return list_displays(query_, scale_).main;
}

// Each source has a connection of its own: the pointer thread polls without taking this lock.
std::unique_ptr<PointerSource> GtkDesktop::do_open_pointer_source() {
  double scale;
  {
    std::lock_guard<std::mutex> l(m_);
    scale = scale_;
  }
  return make_pointer_source(scale);
}

std::optional<std::vector<Json>> GtkDesktop::do_on_screen_windows() {
  std::lock_guard<std::mutex> l(m_);
  return stacking_windows(query_, scale_);
}

std::optional<std::vector<Json>> GtkDesktop::do_window_by_number(std::uint32_t number) {
  std::lock_guard<std::mutex> l(m_);
  return window_by_id(query_, number, scale_);
}

std::optional<std::string> GtkDesktop::do_front_app_id() {
  std::lock_guard<std::mutex> l(m_);
  return active_window_class(query_);
}

}  // namespace wsp::gtk
