#include "shell/gtk/keys.h"

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

// X key codes of a standard (evdev) Linux server, as `xmodmap -pke` lists them for a US layout.
TEST(Keys, CodeNamesMapToThePhysicalKeysCodes) {
  struct Case {
    const char* code;
    std::optional<std::uint32_t> keycode;
  } cases[] = {
      {"KeyA", 38},         {"KeyQ", 24},         {"KeyC", 54},        {"KeyX", 53},      {"KeyZ", 52},
      {"Digit1", 10},       {"Digit0", 19},       {"Numpad0", 90},     {"Numpad7", 79},   {"F1", 67},
      {"F10", 76},          {"F11", 95},          {"F12", 96},         {"F13", 191},      {"F24", 202},
      {"Space", 65},        {"Enter", 36},        {"Escape", 9},       {"Tab", 23},       {"Backspace", 22},
      {"ArrowLeft", 113},   {"PageDown", 117},    {"Home", 110},       {"Insert", 118},   {"Delete", 119},
      {"Quote", 48},        {"Backquote", 49},    {"PrintScreen", 107}, {"Pause", 127},   {"ContextMenu", 135},
      {"NumpadEnter", 104}, {"NumpadDivide", 106}, {"NumLock", 77},
      {"F0", std::nullopt}, {"F25", std::nullopt}, {"F01", std::nullopt}, {"Keya", std::nullopt},
      {"KeyAB", std::nullopt}, {"Key", std::nullopt}, {"", std::nullopt}, {"space", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(keycode_for_code(c.code), c.keycode) << c.code;
}

TEST(Keys, ModifierBitsBecomeXMasks) {
  EXPECT_EQ(x_modifiers(0), 0u);
  EXPECT_EQ(x_modifiers(kModAlt | kModSuper), (1u << 3) | (1u << 6));  // Mod1Mask | Mod4Mask
  EXPECT_EQ(x_modifiers(kModShift | kModControl), 1u | 4u);            // ShiftMask | ControlMask
}

}  // namespace
}  // namespace wsp::test
