#include "shell/gtk/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <string>
#include <unordered_map>

#include "shell/shell.h"

namespace wsp::gtk {

static_assert(LockMask == 2 && Mod2Mask == 16, "kIgnoredLockMasks spells these out");

std::optional<std::uint32_t> keysym_for_code(std::string_view code) {
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (code.size() > prefix.size() && code.substr(0, prefix.size()) == prefix) return code.substr(prefix.size());
    return std::nullopt;
  };
  if (auto r = rest("Key"); r && r->size() == 1 && (*r)[0] >= 'A' && (*r)[0] <= 'Z') {
    return static_cast<std::uint32_t>(XK_a + ((*r)[0] - 'A'));
  }
  if (auto r = rest("Digit"); r && r->size() == 1 && (*r)[0] >= '0' && (*r)[0] <= '9') {
    return static_cast<std::uint32_t>(XK_0 + ((*r)[0] - '0'));
  }
  if (auto r = rest("Numpad"); r && r->size() == 1 && (*r)[0] >= '0' && (*r)[0] <= '9') {
    return static_cast<std::uint32_t>(XK_KP_0 + ((*r)[0] - '0'));
  }
  if (auto r = rest("F"); r && !r->empty() && r->size() <= 2) {
    int n = 0;
    for (char c : *r) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if ((*r)[0] == '0' || n < 1 || n > 24) return std::nullopt;
    return static_cast<std::uint32_t>(XK_F1 + (n - 1));
  }
  static const std::unordered_map<std::string_view, std::uint32_t> named = {
      {"Space", XK_space},
      {"Enter", XK_Return},
      {"Tab", XK_Tab},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Escape", XK_Escape},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Prior},
      {"PageDown", XK_Next},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"CapsLock", XK_Caps_Lock},
      {"PrintScreen", XK_Print},
      {"ScrollLock", XK_Scroll_Lock},
      {"Pause", XK_Pause},
      {"NumLock", XK_Num_Lock},
      {"NumpadAdd", XK_KP_Add},
      {"NumpadSubtract", XK_KP_Subtract},
      {"NumpadMultiply", XK_KP_Multiply},
      {"NumpadDivide", XK_KP_Divide},
      {"NumpadDecimal", XK_KP_Decimal},
      {"NumpadEnter", XK_KP_Enter},
      {"NumpadEqual", XK_KP_Equal},
      {"ContextMenu", XK_Menu},
  };
  auto it = named.find(code);
  if (it == named.end()) return std::nullopt;
  return it->second;
}

std::uint32_t x_modifiers(std::uint32_t mods) {
  std::uint32_t m = 0;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModControl) m |= ControlMask;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

}  // namespace wsp::gtk
