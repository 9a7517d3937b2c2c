#include "app/actions.h"

#include <charconv>

#include "app/accessibility.h"
#include "app/deep_links.h"
#include "app/effects.h"
#include "app/settings_store.h"
#include "app/settings_window.h"
#include "app/tray.h"
#include "app/updates.h"
#include "base/json_read.h"
#include "overlay/routing.h"
#include "skins/catalog.h"

namespace wsp {

namespace {

// The six switches: the running flag read, the saved key written.
struct Feature {
  const char* id;
  bool AppState::*running;
  bool Settings::*saved;
};

const Feature kFeatures[] = {
    {"toggle_enabled", &AppState::enabled, &Settings::enabled},
    {"precision", &AppState::precision, &Settings::precision},
    {"hide_real", &AppState::hide_real, &Settings::hide_real},
    {"spotlight", &AppState::spotlight, &Settings::spotlight},
    {"present_auto", &AppState::present_auto, &Settings::present_auto},
    {"sel_hi", &AppState::sel_hi, &Settings::sel_hi},
};

void toggle_feature(App& app, const Feature& f) {
  // The opposite of what runs, which can differ from what was saved (an automatic spotlight).
  bool next = !app.state.with([&](AppState& s) { return s.*f.running; });
  bool stored = change_settings(app, [&](Settings& s) {
    if (next) s.enabled = true;  // switching anything on resumes paused effects
    s.*f.saved = next;
  });
  if (stored) apply_saved_settings(app);
}

void select_pack(App& app, const std::string& id) {
  if (!pack_is_known(app, id)) return;
  if (change_settings(app, [&](Settings& s) { s.pack = id; })) apply_saved_settings(app);
}

void change_number(App& app, const PageEvent& ev, Range range, const char* out_of_range, double Settings::*field,
                   const char* event) {
  auto v = decode_number_payload(ev.payload);
  if (!v) return;
  // Written so that NaN lands outside the range too.
  if (!(*v >= range.lo && *v <= range.hi)) {
    report_operation_error(app, out_of_range);
    return;
  }
  double value = *v;
  if (change_settings(app, [&](Settings& s) { s.*field = value; })) (void)emit_f64_to_all(app, event, value);
}

ListenerId listen_with(App& app, const std::string& name, void (*fn)(App&, const PageEvent&)) {
  return app.shell.listen(name, [handle = app.handle(), fn](const PageEvent& ev) { fn(*handle, ev); });
}

ListenerId listen_ignoring_payload(App& app, const std::string& name, void (*fn)(App&)) {
  return app.shell.listen(name, [handle = app.handle(), fn](const PageEvent&) { fn(*handle); });
}

}  // namespace

std::string decode_text_payload(std::string_view payload) {
  while (!payload.empty() && payload.front() == '"') payload.remove_prefix(1);
  while (!payload.empty() && payload.back() == '"') payload.remove_suffix(1);
  return std::string(payload);
}

std::optional<double> decode_number_payload(std::string_view payload) {
  std::string_view t = payload;
  if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (end != t.data() + t.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // A decimal number all the same (1e400): what it rounds to, an infinity or a zero, which the
    // callers' ranges then refuse with their message.
    return c_locale_number(std::string(t));
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

void handle_app_action(App& app, const std::string& id) {
  if (id == "quit") {
    disable_all_effects(app);
    app.shell.exit(0);
    return;
  }
  if (id == "settings" || id == "sensitivity") {
    show_settings_window(app);
    return;
  }
  if (id == "website") {
    open_external(app, app.config.website);
    return;
  }
  if (id == "check_update") {
    spawn_update_check(app, false);  // the user sees the result, whatever it is
    return;
  }
  for (const auto& f : kFeatures) {
    if (id == f.id) {
      toggle_feature(app, f);
      return;
    }
  }
  static constexpr std::string_view kPackPrefix = "pack:";
  if (id.size() >= kPackPrefix.size() && std::string_view(id).substr(0, kPackPrefix.size()) == kPackPrefix) {
    select_pack(app, id.substr(kPackPrefix.size()));
  }
}

void open_external(App& app, const std::string& url) { (void)app.shell.system().open_url(url); }

Status emit_f64_to_all(App& app, const std::string& event, double value) {
  return app.shell.emit(EventTarget::any(), event, Json(value));
}

void on_ui_request(App& app) { emit_state_snapshot(app); }

void on_ui_enabled(App& app) { handle_app_action(app, "toggle_enabled"); }

void on_ui_pack(App& app, const PageEvent& ev) { select_pack(app, decode_text_payload(ev.payload)); }

void on_ui_use_skin(App& app, const PageEvent& ev) {
  std::string id = decode_text_payload(ev.payload);
  if (id.size() <= 4 || id.rfind("skin-", 0) != 0 || !pack_is_known(app, id)) return;
  select_pack_and_save(app, id);
}

void on_ui_toggle(App& app, const PageEvent& ev) {
  std::string what = decode_text_payload(ev.payload);
  for (const char* id : {"sel_hi", "present_auto", "precision", "hide_real", "spotlight"}) {
    if (what == id) {
      handle_app_action(app, what);
      return;
    }
  }
  if (what != "autostart") return;
  // The login item lives with the desktop, not in settings.json; an unreadable one gets enabled.
  auto enabled = app.shell.system().autostart_enabled();
  (void)app.shell.system().set_autostart(!(enabled.has_value() && *enabled));
  emit_state_snapshot(app);
}

void on_ui_quit(App& app) { handle_app_action(app, "quit"); }

// The accessibility help's button: what the desktop needs for caretscout to see other programs' text.
void on_ui_permissions(App& app) { request_desktop_accessibility(app); }

void on_ui_lerp(App& app, const PageEvent& ev) {
  change_number(app, ev, kLerpRange, "灵敏度超出允许范围", &Settings::lerp, "wsp:lerp");
}

void on_ui_scale(App& app, const PageEvent& ev) {
  change_number(app, ev, kScaleRange, "光标大小超出允许范围", &Settings::scale, "wsp:scale");
}

void on_overlay_ready(App& app, const PageEvent& ev) {
  std::string label = decode_text_payload(ev.payload);
  if (label.empty()) return;
  struct Running {
    std::string pack;
    bool enabled, spotlight, precision;
  };
  Running r = app.state.with([](AppState& s) { return Running{s.pack, s.enabled, s.spotlight, s.precision}; });
  auto [lerp, scale] = app.settings.with([](Settings& s) { return std::make_pair(s.lerp, s.scale); });
  // Only the overlay that asked; the others keep what they have.
  EventTarget to = label_target(label);
  (void)app.shell.emit(to, "wsp:pack", Json(r.pack));
  (void)app.shell.emit(to, "wsp:enabled", Json(r.enabled));
  (void)app.shell.emit(to, "wsp:spotlight", Json(r.spotlight));
  (void)app.shell.emit(to, "wsp:precision", Json(r.precision));
  (void)app.shell.emit(to, "wsp:lerp", Json(lerp));
  (void)app.shell.emit(to, "wsp:scale", Json(scale));
  // The pointer thread sends a position only when the pointer moves, and the one it sent at start
  // (and the one applying the settings sends again) came before this page listened: without this the
  // drawn cursor stays away until the pointer moves, and with the real pointer hidden there is none.
  auto last = app.overlays.last_cursor.copy();
  if (last && last->label == label) resend_cursor_to_overlay(app);
}

ListenerId listen_ui_request(App& app) { return listen_ignoring_payload(app, "wsp:ui_request", on_ui_request); }
ListenerId listen_ui_enabled(App& app) { return listen_ignoring_payload(app, "wsp:ui_enabled", on_ui_enabled); }
ListenerId listen_ui_pack(App& app) { return listen_with(app, "wsp:ui_pack", on_ui_pack); }
ListenerId listen_ui_use_skin(App& app) { return listen_with(app, "wsp:ui_use_skin", on_ui_use_skin); }
ListenerId listen_ui_toggle(App& app) { return listen_with(app, "wsp:ui_toggle", on_ui_toggle); }
ListenerId listen_ui_quit(App& app) { return listen_ignoring_payload(app, "wsp:ui_quit", on_ui_quit); }
ListenerId listen_ui_permissions(App& app) {
  return listen_ignoring_payload(app, "wsp:ui_permissions", on_ui_permissions);
}
ListenerId listen_ui_lerp(App& app) { return listen_with(app, "wsp:ui_lerp", on_ui_lerp); }
ListenerId listen_ui_scale(App& app) { return listen_with(app, "wsp:ui_scale", on_ui_scale); }
ListenerId listen_overlay_ready(App& app) { return listen_with(app, "wsp:overlay_ready", on_overlay_ready); }

}  // namespace wsp
