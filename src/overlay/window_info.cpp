#include "overlay/window_info.h"

#include <unistd.h>

#include <cmath>
#include <limits>

namespace wsp {

namespace {

const Json* member(const Json& obj, const std::string& key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A JSON number as f64 when it converts exactly.
std::optional<double> exact_f64(const Json& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    auto i = v.get<std::int64_t>();
    double d = static_cast<double>(i);
    // 2^63 itself has no int64 form: a double that reached it came from a rounded value.
    if (d >= 9223372036854775808.0 || static_cast<std::int64_t>(d) != i) return std::nullopt;
    return d;
  }
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    double d = static_cast<double>(u);
    if (d >= 18446744073709551616.0 || static_cast<std::uint64_t>(d) != u) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> window_info_get_i64(const Json& info, const std::string& key) {
  const Json* v = member(info, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    double d = v->get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

std::optional<PressWindow> read_window_bounds(const Json& info) {
  const Json* bounds = member(info, "bounds");
  if (!bounds || !bounds->is_object()) return std::nullopt;
  double rect[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const Json* v = member(*bounds, keys[i]);
    if (!v || !v->is_number()) return std::nullopt;
    rect[i] = v->get<double>();
  }
  auto number = window_info_get_i64(info, "number");
  if (!number || *number < 0 || *number > 4294967295LL) return std::nullopt;
  return PressWindow{static_cast<std::uint32_t>(*number), rect[0], rect[1], rect[2], rect[3]};
}

std::optional<PressWindow> window_under_point(Shell& shell, std::int32_t x, std::int32_t y) {
  const std::int64_t own_pid = ::getpid();
  std::optional<PressWindow> found;
  // Each visit answers whether to go on: windows behind the answer are never described.
  shell.desktop().walk_on_screen_windows([&](const Json& info) {
    // Our own windows (the overlays, the settings window).
    if (window_info_get_i64(info, "owner_pid") == own_pid) return true;
    // Ordinary windows only.
    if (window_info_get_i64(info, "layer") != 0) return true;
    // An alpha that cannot be read ends the search.
    const Json* alpha_v = member(info, "alpha");
    if (!alpha_v) return false;
    auto alpha = exact_f64(*alpha_v);
    if (!alpha) return false;
    if (*alpha <= 0) return true;
    auto w = read_window_bounds(info);
    if (!w) return true;
    // Half-open bounds.
    if (w->x <= x && x < w->x + w->w && w->y <= y && y < w->y + w->h) {
      found = w;
      return false;
    }
    return true;
  });
  return found;
}

void check_press_window_moved(Shell& shell, PressRecord& record) {
  if (record.moved || !record.window) return;
  const PressWindow& stored = *record.window;
  auto list = shell.desktop().window_by_number(stored.number);
  bool moved = true;
  if (list) {
    for (const Json& info : *list) {
      auto w = read_window_bounds(info);
      if (!w) break;  // moved
      if (w->number != stored.number) continue;
      moved = w->x != stored.x || w->y != stored.y || w->w != stored.w || w->h != stored.h;
      break;
    }
  }
  record.moved = moved;
}

}  // namespace wsp
