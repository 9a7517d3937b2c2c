#pragma once
// What the user has bound to the global shortcuts and what is registered right now.

#include <map>
#include <string>

namespace wsp::shortcuts {

using BindingMap = std::map<std::string, std::string>;  // action id -> accelerator text ("" = unbound)

struct Runtime {
  BindingMap bindings;
  BindingMap registered;
  std::map<std::string, std::string> errors;  // notice key -> message
  bool recording = false;
};

}  // namespace wsp::shortcuts
