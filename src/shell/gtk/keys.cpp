#include "shell/gtk/keys.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <iterator>

#include "shell/shell.h"

namespace wsp::gtk {

static_assert(LockMask == 2 && Mod2Mask == 16, "kIgnoredLockMasks spells these out");

namespace {

// In the order of kNamedKeys.
constexpr std::uint32_t kNamedKeysyms[] = {
    XK_space,       XK_Return,      XK_Tab,         XK_BackSpace,   XK_Delete,       XK_Insert,
    XK_Escape,      XK_Home,        XK_End,         XK_Prior,       XK_Next,         XK_Up,
    XK_Down,        XK_Left,        XK_Right,       XK_minus,       XK_equal,        XK_bracketleft,
    XK_bracketright, XK_backslash,  XK_semicolon,   XK_apostrophe,  XK_grave,        XK_comma,
    XK_period,      XK_slash,       XK_Caps_Lock,   XK_Print,       XK_Scroll_Lock,  XK_Pause,
    XK_Num_Lock,    XK_KP_Add,      XK_KP_Subtract, XK_KP_Multiply, XK_KP_Divide,    XK_KP_Decimal,
    XK_KP_Enter,    XK_KP_Equal,    XK_Menu,
};
static_assert(std::size(kNamedKeysyms) == std::size(kNamedKeys), "one keysym per named key");

}  // namespace

std::optional<std::uint32_t> keysym_for_code(std::string_view code) {
  auto key = parse_key_code(code);
  if (!key) return std::nullopt;
  auto i = static_cast<std::uint32_t>(key->index);
  switch (key->group) {
    case ParsedKey::Group::Letter: return XK_a + i;
    case ParsedKey::Group::Digit: return XK_0 + i;
    case ParsedKey::Group::Numpad: return XK_KP_0 + i;
    case ParsedKey::Group::Function: return XK_F1 + (i - 1);
    case ParsedKey::Group::Named: return kNamedKeysyms[i];
  }
  return std::nullopt;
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
