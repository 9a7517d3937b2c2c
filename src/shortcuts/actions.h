#pragma once
// The six shortcut actions and their default combinations.

#include "core/shortcuts_runtime.h"

namespace wsp::shortcuts {

struct ShortcutAction {
  const char* id;
  const char* label;
  const char* key;
};

// The six actions in table order (validation, editor rows).
extern const ShortcutAction SHORTCUT_ACTIONS[6];

BindingMap default_shortcut_bindings();

}  // namespace wsp::shortcuts
