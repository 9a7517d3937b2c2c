#pragma once
// The shared records of the core: what runs now, what the user chose, and the drag bookkeeping.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/guarded.h"

namespace wsp {

// A started helper process; owned by whoever holds it, and waited for before release.
struct ChildProcess {
  pid_t pid = -1;
};

struct AppState {
  std::string pack;
  bool enabled = false;
  bool hide_real = false;
  bool spotlight = false;
  bool spotlight_auto = false;
  bool present_auto = false;
  bool sel_hi = false;
  bool precision = false;
  std::optional<ChildProcess> pointerveil_child;
  std::optional<ChildProcess> caretscout_child;
};

// The saved preferences; settings.json keeps them in this order under the keys of kSettingsFields.
struct Settings {
  double lerp = 0.55;
  double scale = 1.0;
  std::string pack = "brand";
  bool enabled = true;
  bool hide_real = false;
  bool spotlight = false;
  bool present_auto = false;
  bool sel_hi = false;
  bool precision = false;
  bool operator==(const Settings&) const = default;
};

inline Settings default_settings() { return Settings{}; }

// Every field of Settings with its key, in the file's order: the one list that the reader, the writer
// and the state snapshot go by.
struct SettingsField {
  const char* key;
  std::variant<double Settings::*, std::string Settings::*, bool Settings::*> member;
};
inline const SettingsField kSettingsFields[] = {
    {"lerp", &Settings::lerp},           {"scale", &Settings::scale},   {"pack", &Settings::pack},
    {"enabled", &Settings::enabled},     {"hide_real", &Settings::hide_real},
    {"spotlight", &Settings::spotlight}, {"present_auto", &Settings::present_auto},
    {"sel_hi", &Settings::sel_hi},       {"precision", &Settings::precision},
};

// The ranges the settings page offers for the follow factor and the size.
struct Range {
  double lo, hi;
};
inline constexpr Range kLerpRange{0.15, 1.0};
inline constexpr Range kScaleRange{0.5, 2.5};

struct PressWindow {
  std::uint32_t number = 0;
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PressWindow&) const = default;
};

struct PressRecord {
  std::optional<PressWindow> window;
  std::int32_t press_x = 0;
  std::int32_t press_y = 0;
  bool moved = false;
};

using MonoInstant = std::chrono::steady_clock::time_point;

struct DragState {
  Guarded<std::optional<MonoInstant>> selection_seen_at;
  Guarded<std::optional<PressRecord>> press;
  std::atomic<std::uint64_t> clicks{0};
};

}  // namespace wsp
