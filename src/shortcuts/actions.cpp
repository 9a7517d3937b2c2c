#include "shortcuts/actions.h"

namespace wsp::shortcuts {

const ShortcutAction SHORTCUT_ACTIONS[6] = {
    {"cycle", "切换下一套装", "KeyC"},   {"toggle_enabled", "暂停 / 恢复特效", "KeyX"},
    {"precision", "精准模式", "KeyF"},   {"hide_real", "隐藏真实光标", "KeyH"},
    {"spotlight", "演示模式", "KeyS"},   {"sel_hi", "划词高亮", "KeyD"},
};

BindingMap default_shortcut_bindings() {
  BindingMap m;
  for (const auto& a : SHORTCUT_ACTIONS) m[a.id] = std::string("Alt+Super+") + a.key;
  return m;
}

}  // namespace wsp::shortcuts
