#include "overlay/overlay_windows.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <thread>

namespace wsp {

namespace {

// Labels above this index are never destroyed by a sync.
constexpr std::size_t kLastDestroyedIndex = 15;

// The shortest decimal text that reads back as the same value, never with an exponent: 2, 1.5, 0.25.
std::string shortest_decimal(double v) {
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc()) return std::to_string(v);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string overlay_label(std::size_t k) { return k == 0 ? "overlay" : "overlay-" + std::to_string(k); }

WindowOptions overlay_window_options() {
  WindowOptions o;
  o.page = "index.html";
  o.visible = false;
  o.transparent = true;
  o.decorations = false;
  o.shadow = false;
  o.resizable = false;
  o.minimizable = false;
  o.maximizable = false;
  o.closable = false;
  o.always_on_top = true;
  o.focused = false;
  return o;
}

std::vector<DisplayInfo> sort_monitors_main_first(std::vector<DisplayInfo> displays,
                                                  const std::optional<DisplayInfo>& main_display) {
  if (!main_display) return displays;
  std::stable_partition(displays.begin(), displays.end(), [&](const DisplayInfo& d) {
    return d.x == main_display->x && d.y == main_display->y;
  });
  return displays;
}

std::string layout_signature(const std::vector<DisplayInfo>& sorted) {
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const auto& d = sorted[i];
    if (i) out += '|';
    out += std::to_string(d.x) + ',' + std::to_string(d.y) + ',' + std::to_string(d.width) + ',' +
           std::to_string(d.height) + ',' + shortest_decimal(d.scale);
  }
  return out;
}

void sync_overlay_windows(App& app) {
  Shell& shell = app.shell;

  // No display listed (a passing state while displays change): keep what there is.
  auto listed = shell.desktop().displays();
  if (listed.empty()) return;

  auto sorted = sort_monitors_main_first(std::move(listed), shell.desktop().main_display());
  std::string signature = layout_signature(sorted);

  // An unchanged layout touches no window: the watcher's tick is one listing and a comparison.
  if (app.overlays.layout_signature.with([&](const std::string& s) { return s == signature; })) return;

  bool incomplete = false;
  std::vector<OverlayRect> placed;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const DisplayInfo& d = sorted[k];
    std::string label = overlay_label(k);

    if (!shell.windows().exists(label)) {
      Status built = shell.windows().build(label, overlay_window_options());
      if (!built) {
        std::cerr << "覆盖窗 " << label << " 创建失败: " << built.error().message << "\n";
        incomplete = true;
        continue;
      }
    }

    if (d.scale <= 0) {
      incomplete = true;
      continue;
    }

    const double x = d.x / d.scale;
    const double y = d.y / d.scale;
    const double w = d.width / d.scale;
    const double h = d.height / d.scale;
    // Each step's failure is ignored and the next one runs. make_overlay stands for the native level,
    // collection behaviour and ignore-mouse calls.
    (void)shell.windows().set_position(label, x, y);
    (void)shell.windows().set_size(label, w, h);
    (void)shell.windows().set_ignore_cursor_events(label, true);
    (void)shell.windows().make_overlay(label);
    (void)shell.windows().show(label);

    placed.push_back(OverlayRect{label, x, y, w, h, d.scale});
  }

  // The surplus windows, up to overlay-15.
  const std::size_t n = sorted.size();
  if (n <= kLastDestroyedIndex) {
    for (std::size_t k = n; k <= kLastDestroyedIndex; ++k) {
      std::string label = overlay_label(k);
      if (shell.windows().exists(label)) (void)shell.windows().destroy(label);
    }
  }

  app.overlays.rects.replace(std::move(placed));

  // Only a complete sync records its layout; otherwise the next tick runs it all again.
  if (!incomplete) app.overlays.layout_signature.replace(std::move(signature));
}

void run_sync_overlays_task(AppHandle app) {
  sync_overlay_windows(*app);
  app.reset();
}

void overlay_watch_round(const AppHandle& app, const std::function<void(std::chrono::milliseconds)>& sleep) {
  sleep(kOverlayWatchPeriod);
  AppHandle fresh = app;
  (void)app->shell.post([fresh]() mutable { run_sync_overlays_task(std::move(fresh)); });
}

void overlay_layout_watch_loop(AppHandle app) {
  const auto sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  for (;;) overlay_watch_round(app, sleep);
}

void overlay_watch_thread_main(AppHandle app) { overlay_layout_watch_loop(std::move(app)); }

}  // namespace wsp
