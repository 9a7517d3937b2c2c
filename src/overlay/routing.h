#pragma once
// Getting what the native side knows in global points to the one overlay whose display holds it.

#include <optional>
#include <string>

#include "core/app.h"

namespace wsp {

struct OverlayHit {
  std::string label;
  double x = 0, y = 0;                // overlay-local
  double origin_x = 0, origin_y = 0;  // the overlay's top-left corner, global
  double scale = 1;
};

struct SelectionRect {
  double x = 0, y = 0, w = 0, h = 0;  // global points
};

Overlays& overlays_state(App& app);
std::optional<OverlayHit> overlay_at_point(App& app, double px, double py);
EventTarget label_target(const std::string& label);
Status emit_to_overlay(App& app, const std::string& label, const std::string& event, const Json& payload);
Status emit_cursor_leave(App& app, const std::string& label);
void emit_click_at(App& app, double px, double py);
void route_selection_rect(App& app, const std::optional<SelectionRect>& rect);
void clear_overlay_selection(App& app);
void show_selection_on_overlay(App& app, const std::string& label, double x, double y, double w, double h);
void resend_cursor_to_overlay(App& app);

}  // namespace wsp
