#pragma once
// The rest of the desktop: the login item, opening a URL, message dialogs, the links the program was
// started with, and accessibility access.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace wsp {

struct DialogSpec {
  std::string title;
  std::string text;
  std::optional<std::string> ok_label;
  std::optional<std::string> cancel_label;
};

class System {
 public:
  virtual ~System() = default;

  // The login item that starts the program with "--autostart".
  Result<bool> autostart_enabled() { return do_autostart_enabled(); }
  Status set_autostart(bool enabled) { return do_set_autostart(enabled); }
  // Opens without blocking; `on_answer` learns on the main thread whether OK was chosen.
  void message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) {
    do_message_dialog(spec, std::move(on_answer));
  }
  // Hands the URL to the desktop's opener as one argument. Refused when empty or when it begins with
  // "-", which the opener would read as an option.
  Status open_url(const std::string& url);
  // The links of our scheme among the program's own arguments, in order.
  Result<std::vector<std::string>> current_deep_links() { return do_current_deep_links(); }
  // What granting accessibility access is here: switches the desktop's accessibility support on, so
  // that other programs expose their text to the selection locator, and opens the desktop's
  // accessibility settings where it has them.
  Status request_accessibility() { return do_request_accessibility(); }
  // The desktop's accessibility support itself (what the accessibility bus reports and the desktop
  // keeps in the user's settings). Answered over the session bus within about two seconds, never
  // through the main thread, so callers may hold locks; fails where there is no accessibility bus.
  Result<bool> accessibility_enabled() { return do_accessibility_enabled(); }
  Status set_accessibility_enabled(bool on) { return do_set_accessibility_enabled(on); }

 private:
  virtual Result<bool> do_autostart_enabled() = 0;
  virtual Status do_set_autostart(bool enabled) = 0;
  virtual void do_message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) = 0;
  virtual Status do_open_url(const std::string& url) = 0;
  virtual Result<std::vector<std::string>> do_current_deep_links() = 0;
  virtual Status do_request_accessibility() = 0;
  virtual Result<bool> do_accessibility_enabled() = 0;
  virtual Status do_set_accessibility_enabled(bool on) = 0;
};

}  // namespace wsp
