#include "shortcuts/handler.h"

#include "shell/accelerator.h"

namespace wsp::shortcuts {

std::optional<std::string> action_for_hotkey(App& app, const HotKey& key) {
  auto rt = app.shortcuts.lock();
  if (rt->recording) return std::nullopt;
  for (const auto& [action, text] : rt->registered) {
    auto registered = parse_accelerator(text);
    if (registered && *registered == key) return action;
  }
  return std::nullopt;
}

}  // namespace wsp::shortcuts
