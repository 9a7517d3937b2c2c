#pragma once
// W3C UI Events `code` names as X key codes, and our modifier bits as X modifier masks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wsp::gtk {

// The X key code of the physical key that `code` names, whatever the keyboard layout: a `code` names
// a place on the keyboard, and the settings page records what WebKit derives from the same key codes.
// The X server's key codes are the kernel's input codes plus 8 (the evdev key codes of every Linux X
// server). None for names outside the hot keys' vocabulary.
std::optional<std::uint32_t> keycode_for_code(std::string_view code);

// X modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) for HotKeyMods bits.
std::uint32_t x_modifiers(std::uint32_t mods);

// The masks that must be ignored when matching a grabbed key: Lock and Mod2 (Num Lock).
inline constexpr std::uint32_t kIgnoredLockMasks[] = {0, 2 /*LockMask*/, 16 /*Mod2Mask*/, 2 | 16};

}  // namespace wsp::gtk
