#pragma once
// Turning the saved preferences into running effects: the switches, the helper processes and the
// reader of caretscout's selection lines.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "overlay/routing.h"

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

// What one caretscout line says: whether it reports a selection at all, and its rectangle if whole.
struct SelectionLine {
  bool selection = false;
  std::optional<SelectionRect> rect;
};
// `line` is valid UTF-8 without its line ending.
SelectionLine parse_selection_line(std::string_view line);

// Runs until end of file, a read error or a line that is not UTF-8; closes `fd`.
void read_selection_lines(AppHandle app, int fd);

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
