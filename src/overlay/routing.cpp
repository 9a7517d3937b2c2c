#include "overlay/routing.h"

namespace wsp {

namespace {

Json xy(double x, double y) { return Json{{"x", x}, {"y", y}}; }

Json box(double x, double y, double w, double h) { return Json{{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }

}  // namespace

Overlays& overlays_state(App& app) { return app.overlays; }

std::optional<OverlayHit> overlay_at_point(App& app, double px, double py) {
  auto rects = app.overlays.rects.lock();
  for (const auto& r : *rects) {
    // Half-open: a point on the right or bottom edge belongs to the display beyond.
    if (r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h) {
      return OverlayHit{r.label, px - r.x, py - r.y, r.x, r.y, r.scale};
    }
  }
  return std::nullopt;
}

EventTarget label_target(const std::string& label) { return EventTarget::to_label(label); }

Status emit_to_overlay(App& app, const std::string& label, const std::string& event, const Json& payload) {
  return app.shell.emit(label_target(label), event, payload);
}

Status emit_cursor_leave(App& app, const std::string& label) {
  return emit_to_overlay(app, label, "wsp:leave", nullptr);
}

void emit_click_at(App& app, double px, double py) {
  auto hit = overlay_at_point(app, px, py);
  if (!hit) return;
  (void)emit_to_overlay(app, hit->label, "wsp:click", xy(hit->x, hit->y));
}

void route_selection_rect(App& app, const std::optional<SelectionRect>& rect) {
  if (rect) {
    auto hit = overlay_at_point(app, rect->x + rect->w * 0.5, rect->y + rect->h * 0.5);
    if (!hit) {
      clear_overlay_selection(app);
      return;
    }
    show_selection_on_overlay(app, hit->label, rect->x - hit->origin_x, rect->y - hit->origin_y, rect->w,
                              rect->h);
    return;
  }
  std::vector<std::string> labels;
  {
    auto rects = app.overlays.rects.lock();
    for (const auto& r : *rects) labels.push_back(r.label);
  }
  for (const auto& l : labels) (void)emit_to_overlay(app, l, "wsp:selection", nullptr);
  app.overlays.selection_label.replace(std::nullopt);
}

void clear_overlay_selection(App& app) {
  auto sel = app.overlays.selection_label.lock();
  if (auto prev = std::exchange(*sel, std::nullopt)) (void)emit_to_overlay(app, *prev, "wsp:selection", nullptr);
}

void show_selection_on_overlay(App& app, const std::string& label, double x, double y, double w, double h) {
  {
    auto sel = app.overlays.selection_label.lock();
    // The overlay that showed the last box hears null before another one gets a box.
    if (*sel && **sel != label) {
      std::string prev = std::move(**sel);
      *sel = std::nullopt;
      (void)emit_to_overlay(app, prev, "wsp:selection", nullptr);
    }
    if (!*sel) *sel = label;
  }
  (void)emit_to_overlay(app, label, "wsp:selection", box(x, y, w, h));
}

void resend_cursor_to_overlay(App& app) {
  auto last = app.overlays.last_cursor.copy();
  if (!last) return;
  (void)emit_to_overlay(app, last->label, "wsp:cursor", xy(last->x, last->y));
}

}  // namespace wsp
