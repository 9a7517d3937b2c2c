#include "shell/gtk/keys.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "shell/shell.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

TEST(Keys, CodeNamesMapToKeysyms) {
  struct Case {
    const char* code;
    std::optional<std::uint32_t> sym;
  } cases[] = {
      {"KeyA", XK_a},        {"KeyZ", XK_z},           {"Digit0", XK_0},     {"Digit9", XK_9},
      {"F1", XK_F1},         {"F12", XK_F12},          {"F24", XK_F24},      {"Space", XK_space},
      {"Enter", XK_Return},  {"ArrowLeft", XK_Left},   {"PageDown", XK_Next}, {"Numpad7", XK_KP_7},
      {"Quote", XK_apostrophe}, {"Backquote", XK_grave},
      {"F0", std::nullopt},  {"F25", std::nullopt},    {"F01", std::nullopt}, {"Keya", std::nullopt},
      {"KeyAB", std::nullopt}, {"Key", std::nullopt},  {"", std::nullopt},   {"space", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(keysym_for_code(c.code), c.sym) << c.code;
}

TEST(Keys, ModifierBitsBecomeXMasks) {
  EXPECT_EQ(x_modifiers(0), 0u);
  EXPECT_EQ(x_modifiers(kModAlt | kModSuper), (1u << 3) | (1u << 6));  // Mod1Mask | Mod4Mask
  EXPECT_EQ(x_modifiers(kModShift | kModControl), 1u | 4u);            // ShiftMask | ControlMask
}

}  // namespace
}  // namespace wsp::test
