#pragma once
// W3C UI Events `code` names as X keysyms, and our modifier bits as X modifier masks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace wsp::gtk {

// The keysym of the key that sits at `code` on a US layout; none for names we do not know.
std::optional<std::uint32_t> keysym_for_code(std::string_view code);

// X modifier mask (ShiftMask, ControlMask, Mod1Mask, Mod4Mask) for HotKeyMods bits.
std::uint32_t x_modifiers(std::uint32_t mods);

// The masks that must be ignored when matching a grabbed key: Lock and Mod2 (Num Lock).
inline constexpr std::uint32_t kIgnoredLockMasks[] = {0, 2 /*LockMask*/, 16 /*Mod2Mask*/, 2 | 16};

}  // namespace wsp::gtk
