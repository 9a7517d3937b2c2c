#pragma once
// The pages' events and the one dispatcher of named actions shared by tray, shortcuts and pages.

#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"

namespace wsp {

// Named ids first (quit, settings, sensitivity, website, check_update, the six switches), then
// "pack:" and a pack id; anything else is ignored.
void handle_app_action(App& app, const std::string& id);

// Hands a URL to the desktop's opener; a failure is ignored.
void open_external(App& app, const std::string& url);

Status emit_f64_to_all(App& app, const std::string& event, double value);

// Text payloads lose every leading and trailing double quote, nothing else.
std::string decode_text_payload(std::string_view payload);
// The whole payload as a decimal number; none when it is not one.
std::optional<double> decode_number_payload(std::string_view payload);

void on_ui_request(App& app);
void on_ui_enabled(App& app);
void on_ui_pack(App& app, const PageEvent& ev);
void on_ui_use_skin(App& app, const PageEvent& ev);
void on_ui_toggle(App& app, const PageEvent& ev);
void on_ui_quit(App& app);
void on_ui_permissions(App& app);
void on_ui_lerp(App& app, const PageEvent& ev);
void on_ui_scale(App& app, const PageEvent& ev);
void on_overlay_ready(App& app, const PageEvent& ev);

ListenerId listen_ui_request(App& app);
ListenerId listen_ui_enabled(App& app);
ListenerId listen_ui_pack(App& app);
ListenerId listen_ui_use_skin(App& app);
ListenerId listen_ui_toggle(App& app);
ListenerId listen_ui_quit(App& app);
ListenerId listen_ui_permissions(App& app);
ListenerId listen_ui_lerp(App& app);
ListenerId listen_ui_scale(App& app);
ListenerId listen_overlay_ready(App& app);

}  // namespace wsp
