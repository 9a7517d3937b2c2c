#pragma once
// Turning the saved preferences into running effects: the switches and the helper processes.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/app.h"

namespace wsp {

void apply_saved_settings(App& app);
void disable_all_effects(App& app);

void set_precision(App& app, bool on);
void set_hide_real(App& app, bool on);
void set_spotlight(App& app, bool on, bool automatic);
void set_present_auto(App& app, bool on);
void set_selection_highlight(App& app, bool on);

// The resource directory's "binaries" folder when the helper is there, else the build-time fallback.
std::filesystem::path helper_binary_path(App& app, const std::string& name);

void emit_bool(App& app, const std::string& event, bool value);
void emit_str(App& app, const std::string& event, const std::string& value);
// "wsp:selection" null to every window.
void clear_selection_event(App& app);

DragState& drag_state(App& app);

// How long pointerveil gets to end after SIGTERM before it is killed.
inline constexpr std::chrono::milliseconds kPointerveilGrace{1000};

namespace testing_hooks {
// Replaces the build-time fallback folder of the helpers while the object lives.
struct ScopedHelperFallback {
  explicit ScopedHelperFallback(std::filesystem::path dir);
  ~ScopedHelperFallback();
};
}  // namespace testing_hooks

}  // namespace wsp
