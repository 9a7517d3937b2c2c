#pragma once
// What the user has bound to the global shortcuts and what is registered right now.

#include <map>
#include <string>

#include "shell/guarded.h"

namespace wsp::shortcuts {

using BindingMap = std::map<std::string, std::string>;  // action id -> accelerator text ("" = unbound)

struct Runtime {
  BindingMap bindings;
  BindingMap registered;
  std::map<std::string, std::string> errors;  // notice key -> message
  bool recording = false;
};

struct ShortcutAction {
  const char* id;
  const char* label;
  const char* key;
};

// The six actions in table order (validation, editor rows).
extern const ShortcutAction SHORTCUT_ACTIONS[6];

BindingMap default_shortcut_bindings();

}  // namespace wsp::shortcuts
