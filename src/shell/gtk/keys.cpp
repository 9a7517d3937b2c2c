/*
 * Resolves a parsed UI Events `code` name to an X key code by looking up its group's table of
 * kernel input codes and adding the evdev offset, and turns the shell's modifier bits into X
 * modifier masks. The tables are fixed arrays whose order must match the indices the key parser
 * hands out.
 */
#include "shell/gtk/keys.h"

#include <X11/X.h>
#include <linux/input-event-codes.h>

#include <iterator>

#include "shell/shell.h"

namespace wsp::gtk {

// The header spells the lock masks as plain numbers, so this ties them to the X headers' values.
static_assert(LockMask == 2 && Mod2Mask == 16, "kIgnoredLockMasks spells these out");

namespace {

// Kernel input codes: the alphabet, the digit row, the keypad digits and F1 … F24 are not contiguous.
constexpr std::uint32_t kLetters[26] = {
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
};
constexpr std::uint32_t kDigits[10] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
constexpr std::uint32_t kKeypad[10] = {KEY_KP0, KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4,
                                       KEY_KP5, KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9};
// F1 sits at index 1, so that Fn is kFunction[n]; slot 0 holds no key.
constexpr std::uint32_t kFunction[25] = {
    0,       KEY_F1,  KEY_F2,  KEY_F3,  KEY_F4,  KEY_F5,  KEY_F6,  KEY_F7,  KEY_F8,
    KEY_F9,  KEY_F10, KEY_F11, KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16, KEY_F17,
    KEY_F18, KEY_F19, KEY_F20, KEY_F21, KEY_F22, KEY_F23, KEY_F24,
};
// In the order of kNamedKeys.
constexpr std::uint32_t kNamed[] = {
    KEY_SPACE,      KEY_ENTER,      KEY_TAB,        KEY_BACKSPACE,  KEY_DELETE,      KEY_INSERT,
    KEY_ESC,        KEY_HOME,       KEY_END,        KEY_PAGEUP,     KEY_PAGEDOWN,    KEY_UP,
    KEY_DOWN,       KEY_LEFT,       KEY_RIGHT,      KEY_MINUS,      KEY_EQUAL,       KEY_LEFTBRACE,
    KEY_RIGHTBRACE, KEY_BACKSLASH,  KEY_SEMICOLON,  KEY_APOSTROPHE, KEY_GRAVE,       KEY_COMMA,
    KEY_DOT,        KEY_SLASH,      KEY_CAPSLOCK,   KEY_SYSRQ,      KEY_SCROLLLOCK,  KEY_PAUSE,
    KEY_NUMLOCK,    KEY_KPPLUS,     KEY_KPMINUS,    KEY_KPASTERISK, KEY_KPSLASH,     KEY_KPDOT,
    KEY_KPENTER,    KEY_KPEQUAL,    KEY_COMPOSE,
};
// Catches kNamed and kNamedKeys drifting apart in length, though not in order.
static_assert(std::size(kNamed) == std::size(kNamedKeys), "one key code per named key");

constexpr std::uint32_t kEvdevOffset = 8;

}  // namespace

std::optional<std::uint32_t> keycode_for_code(std::string_view code) {
  auto key = parse_key_code(code);
  if (!key) return std::nullopt;
  // The index is used as given, so the parser must keep it within its group's table.
  auto i = static_cast<std::size_t>(key->index);
  std::uint32_t input = 0;
  switch (key->group) {
    case ParsedKey::Group::Letter: input = kLetters[i]; break;
    case ParsedKey::Group::Digit: input = kDigits[i]; break;
    case ParsedKey::Group::Numpad: input = kKeypad[i]; break;
    case ParsedKey::Group::Function: input = kFunction[i]; break;
    case ParsedKey::Group::Named: input = kNamed[i]; break;
  }
  // For example, KEY_A is kernel code 30, which gives X key code 38.
  return input + kEvdevOffset;
}

// Any other bits are dropped; Shift with Control gives ShiftMask | ControlMask, which is 5.
std::uint32_t x_modifiers(std::uint32_t mods) {
  std::uint32_t m = 0;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModControl) m |= ControlMask;
  if (mods & kModAlt) m |= Mod1Mask;
  if (mods & kModSuper) m |= Mod4Mask;
  return m;
}

}  // namespace wsp::gtk
