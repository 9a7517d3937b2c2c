#include "app/presentation.h"

#include <thread>

#include "app/effects.h"
#include "base/utf8.h"

namespace wsp {

bool is_presentation_app(std::string_view front_app_id) {
  for (auto id : PRESENTATION_BUNDLE_IDS) {
    if (front_app_id == id) return true;
  }
  for (auto id : PRESENTATION_WINDOW_CLASSES) {
    if (front_app_id == id) return true;
  }
  return false;
}

std::string front_bundle_id_in_app_list(std::string_view output) {
  static constexpr std::string_view kFront = "(in front)";
  static constexpr std::string_view kKey = "bundleID=\"";
  std::string text = utf8_lossy(output);
  std::size_t front = text.find(kFront);
  if (front == std::string::npos) return {};
  std::size_t key = text.find(kKey, front);
  if (key == std::string::npos) return {};
  std::size_t start = key + kKey.size();
  std::size_t end = text.find('"', start);
  if (end == std::string::npos) return {};
  return text.substr(start, end - start);
}

void presentation_watch_thread_main(AppHandle app) { presentation_app_watch_loop(*app); }

void presentation_app_watch_loop(App& app) {
  for (;;) {
    std::this_thread::sleep_for(kPresentationWatchInterval);
    presentation_watch_pass(app);
  }
}

void presentation_watch_pass(App& app) {
  struct Flags {
    bool present_auto, spotlight, spotlight_auto;
  };
  Flags f = app.state.with([](AppState& s) { return Flags{s.present_auto, s.spotlight, s.spotlight_auto}; });
  // Switched off: the desktop is not even asked.
  if (!f.present_auto) return;
  // No answer counts as no presentation program in front.
  bool presenting = is_presentation_app(app.shell.desktop().front_app_id().value_or(""));
  if (presenting) {
    // A spotlight already on, the user's or an earlier pass's, stays as it is.
    if (!f.spotlight) set_spotlight(app, true, true);
  } else if (f.spotlight && f.spotlight_auto) {
    set_spotlight(app, false, true);
  }
}

}  // namespace wsp
