#pragma once
// A whole set of bindings: its validation, and shortcuts.json's text both ways.

#include <string>
#include <string_view>

#include "base/result.h"
#include "core/shortcuts_runtime.h"

namespace wsp::shortcuts {

// The first failure, as the user reads it: an incomplete map, then per action in table order a text
// that does not parse, a combination the key rule refuses, or one an earlier action has already.
Status validate_shortcut_bindings(const BindingMap& bindings);

// What the bytes of a saved shortcuts.json hold. NotText (not UTF-8) is told apart from Invalid (text
// that is no valid set of bindings), because only the latter earns the user a notice.
struct SavedBindings {
  enum class Kind { NotText, Invalid, Valid };
  Kind kind = Kind::NotText;
  BindingMap bindings;  // only when Valid
};
SavedBindings read_saved_bindings(std::string_view bytes);

// Pretty JSON: one "id": "text" line per entry in key order, two-space indent, no final line break.
std::string write_binding_map_pretty(const BindingMap& bindings);

}  // namespace wsp::shortcuts
