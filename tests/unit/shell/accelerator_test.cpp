#include "shell/accelerator.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

TEST(Accelerator, ModifierNamesAndKeyNamesInAnyCaseGiveTheCanonicalHotKey) {
  struct Case {
    const char* text;
    std::uint32_t mods;
    const char* key;
  } cases[] = {
      {"Alt+Super+KeyC", kModAlt | kModSuper, "KeyC"},
      {"super+ALT+keyc", kModAlt | kModSuper, "KeyC"},
      {"Option+Command+KeyC", kModAlt | kModSuper, "KeyC"},
      {"Cmd+Shift+KeyK", kModSuper | kModShift, "KeyK"},
      {"Ctrl+Alt+Digit7", kModControl | kModAlt, "Digit7"},
      {"Control+digit7", kModControl, "Digit7"},
      {"CmdOrCtrl+KeyA", kModControl, "KeyA"},
      {"CommandOrControl+KeyA", kModControl, "KeyA"},
      {"CmdOrControl+KeyA", kModControl, "KeyA"},
      {"CommandOrCtrl+KeyA", kModControl, "KeyA"},
      {"F5", 0, "F5"},
      {"shift+f24", kModShift, "F24"},
      {"Alt+F25", kModAlt, "F25"},
      {"Super+numpad1", kModSuper, "Numpad1"},
      {"Ctrl+escape", kModControl, "Escape"},
      {"Alt+Alt+arrowup", kModAlt, "ArrowUp"},
      {" Alt + Super + KeyX ", kModAlt | kModSuper, "KeyX"},
  };
  for (const auto& c : cases) {
    auto k = parse_accelerator(c.text);
    ASSERT_TRUE(k) << c.text << ": " << k.error().message;
    EXPECT_EQ(k->mods, c.mods) << c.text;
    EXPECT_EQ(k->key, c.key) << c.text;
  }
}

TEST(Accelerator, TheSameModifiersAndKeyAreTheSameIdentityWhateverTheSpelling) {
  auto a = parse_accelerator("Alt+Super+KeyC");
  ASSERT_TRUE(a);
  for (const char* same : {"Super+Alt+KeyC", "option+cmd+keyc", "Command+Option+KEYC"}) {
    auto b = parse_accelerator(same);
    ASSERT_TRUE(b) << same;
    EXPECT_EQ(*b, *a) << same;
  }
  // Any difference of modifier or key is another identity.
  for (const char* other : {"Alt+KeyC", "Alt+Super+Shift+KeyC", "Alt+Super+KeyV", "Ctrl+Super+KeyC", "Alt+Super+Digit1",
                            "Alt+Super+F1", "Alt+Super+Numpad1", "Alt+Super+Space"}) {
    auto b = parse_accelerator(other);
    ASSERT_TRUE(b) << other;
    EXPECT_NE(b->id, a->id) << other;
  }
}

TEST(Accelerator, TextsThatNameNoSingleKnownKeyLastAreRefused) {
  for (const char* bad : {"", "+", "Alt+", "+KeyC", "Alt++KeyC", "Alt+Super", "Alt", "KeyC+Alt", "KeyC+KeyD",
                          "Alt+Hyper+KeyC", "Alt+C", "Alt+KeyCC", "Alt+Key", "F0", "F36", "F05", "Alt+Digit10",
                          "Meta+KeyC", "Alt+Super+KeyÇ"}) {
    auto k = parse_accelerator(bad);
    EXPECT_FALSE(k) << bad;
    if (!k) {
      EXPECT_EQ(k.error().kind, ErrorKind::InvalidData) << bad;
    }
  }
}

}  // namespace
}  // namespace wsp::test
