#pragma once
// Windows holding our pages: the settings window and the overlays. Every call is made on the main
// thread by the real backend, which waits for it when called from another thread.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"

namespace wsp {

struct WindowOptions {
  std::string page;  // page-table path such as "index.html"
  std::string title;
  bool visible = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool focused = true;
  bool centered = false;
  std::optional<std::pair<double, double>> size;  // logical points
};

struct WindowEvent {
  enum class Kind { Focused, FocusLost, CloseRequested };
  std::string label;
  Kind kind = Kind::Focused;
  bool prevent_close = false;  // set by the handler for CloseRequested
};
using WindowEventHandler = std::function<void(WindowEvent&)>;

// What the seam's rules need to know of a window that exists.
struct WindowFacts {
  bool transparent = false;
  bool decorations = true;
  bool overlay = false;
};

class Windows {
 public:
  virtual ~Windows() = default;

  // Focus changes and close requests of every window, on the main thread. A close request that the
  // handler does not prevent destroys the window.
  void set_event_handler(WindowEventHandler handler) { do_set_event_handler(std::move(handler)); }

  // Refused for a label that is taken.
  Status build(const std::string& label, const WindowOptions& options);
  bool exists(const std::string& label) { return do_exists(label); }
  Status set_position(const std::string& label, double x, double y) { return do_set_position(label, x, y); }
  Status set_size(const std::string& label, double w, double h) { return do_set_size(label, w, h); }
  Status set_ignore_cursor_events(const std::string& label, bool ignore) {
    return do_set_ignore_cursor_events(label, ignore);
  }
  // Above every other window, on every workspace, taking no focus. Refused for a window that was not
  // built transparent and undecorated.
  Status make_overlay(const std::string& label);
  Status show(const std::string& label) { return do_show(label); }
  Status hide(const std::string& label) { return do_hide(label); }
  // Refused for an overlay.
  Status focus(const std::string& label);
  Status destroy(const std::string& label) { return do_destroy(label); }

 protected:
  // The failure of any call about a label without a window, the same from every backend.
  static Unexpected no_window(const std::string& label);

 private:
  virtual void do_set_event_handler(WindowEventHandler handler) = 0;
  virtual Status do_build(const std::string& label, const WindowOptions& options) = 0;
  virtual bool do_exists(const std::string& label) = 0;
  // For the rules above; none when the label has no window.
  virtual std::optional<WindowFacts> do_facts(const std::string& label) = 0;
  virtual Status do_set_position(const std::string& label, double x, double y) = 0;
  virtual Status do_set_size(const std::string& label, double w, double h) = 0;
  virtual Status do_set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  virtual Status do_make_overlay(const std::string& label) = 0;
  virtual Status do_show(const std::string& label) = 0;
  virtual Status do_hide(const std::string& label) = 0;
  virtual Status do_focus(const std::string& label) = 0;
  virtual Status do_destroy(const std::string& label) = 0;
};

}  // namespace wsp
