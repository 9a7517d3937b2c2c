/*
 * Checks how tray menu shortcut hints are made. Accelerator strings are shortened by dropping the
 * "Key" and "Digit" prefixes from the final key. A menu label gets its hint, after four spaces,
 * only when its action has a registered accelerator.
 */
#include "shortcuts/tray_hints.h"

#include <gtest/gtest.h>

#include "shortcuts/actions.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

TEST(TrayHints, ShortFormOfTheRegisteredAccelerator) {
  struct Case {
    const char* accelerator;
    const char* hint;
  } cases[] = {
      {"Alt+Super+KeyX", "Alt+Super+X"},
      {"Ctrl+Shift+Digit1", "Ctrl+Shift+1"},
      {"F5", "F5"},
      {"Super+Alt+KeyD", "Super+Alt+D"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_hint_text(c.accelerator), c.hint) << c.accelerator;
}

TEST(TrayHints, LabelAloneUnlessTheActionIsRegistered) {
  test::TestApp t;
  t.app->shortcuts.with([](shortcuts::Runtime& rt) {
    rt.bindings = shortcuts::default_shortcut_bindings();
    rt.registered["toggle_enabled"] = "Alt+Super+KeyX";
    // precision is bound but failed to register.
  });
  EXPECT_EQ(menu_label_with_shortcut(*t.app, "toggle_enabled", "暂停特效"), "暂停特效    Alt+Super+X");
  // "precision" has a default binding but no entry in `registered`, so the label comes back
  // without a hint.
  EXPECT_EQ(menu_label_with_shortcut(*t.app, "precision", "精准模式"), "精准模式");
}

}  // namespace
}  // namespace wsp::test
