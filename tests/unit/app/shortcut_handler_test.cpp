// Pressed global shortcuts: press against release, recording, matching against what is registered, and
// the pack cycle through the catalog.
#include "app/shortcut_handler.h"

#include <gtest/gtest.h>

#include "app/effects.h"
#include "app/settings_store.h"
#include "app/startup.h"
#include "base/atomic_save.h"
#include "shell/accelerator.h"
#include "shortcuts/registration.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

// Two skin ids that differ only in the last digit. The cycle test adds B first yet expects A
// first, so catalog order does not follow the order skins are added.
const std::string kSkinA = "skin-0b5e1d1e-0000-4000-8000-00000000000a";
const std::string kSkinB = "skin-0b5e1d1e-0000-4000-8000-00000000000b";

class ShortcutHandlerTest : public test::CoreTest {
 protected:
  // Shortcuts start from their default bindings and saved settings are applied. Events are
  // cleared, so each test sees only what its key presses cause.
  ShortcutHandlerTest() {
    configure_shell(app());
    shortcuts::start_shortcuts(app());
    apply_saved_settings(app());
    shell().clear_events();
  }

  // pressed=false delivers the release of the same hot key.
  void press(const char* accelerator, bool pressed = true) {
    auto key = parse_accelerator(accelerator);
    ASSERT_TRUE(key) << accelerator;
    shell().deliver_hotkey(*key, pressed);
  }
  bool enabled() { return app().state.with([](AppState& s) { return s.enabled; }); }
  std::string saved_pack() { return app().settings.with([](Settings& s) { return s.pack; }); }
  // Goes through change_settings, so the pack is saved to disk and memory before being applied.
  void save_pack(const std::string& pack) {
    ASSERT_TRUE(change_settings(app(), [&](Settings& s) { s.pack = pack; }));
    apply_saved_settings(app());
    shell().clear_events();
  }
};

// Alt+Super+KeyX toggles enabled on press only. The reversed modifier spelling at 768 matches the
// same binding and toggles it back, and the new value is saved to the file.
TEST_F(ShortcutHandlerTest, APressRunsTheActionOnceAndTheReleaseNothing) {
  press("Alt+Super+KeyX");
  EXPECT_FALSE(enabled());
  EXPECT_EQ(shell().events_named("wsp:enabled").size(), 1u);
  press("Alt+Super+KeyX", false);
  EXPECT_FALSE(enabled());
  // Whatever spelling the system hands back, the same hot key is the same action.
  press("Super+Alt+KeyX");
  EXPECT_TRUE(enabled());
  auto saved = parse_settings_text(read_text(t.config() / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->enabled);
}

// While recording, bound keys change nothing and emit nothing. Afterwards "precision" is removed
// from the registered map, so its key does nothing. Alt+KeyX (no Super) and Ctrl+Alt+Super+KeyX
// (extra Ctrl) do not match the X binding.
TEST_F(ShortcutHandlerTest, NothingFiresWhileRecordingOrForKeysThatAreNotRegistered) {
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  shell().clear_events();
  press("Alt+Super+KeyX");
  press("Alt+Super+KeyC");
  EXPECT_TRUE(enabled());
  EXPECT_EQ(saved_pack(), "brand");
  EXPECT_TRUE(shell().events().empty());

  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), false));
  shell().clear_events();
  // Bound but refused by the system: not registered, so not matched.
  app().shortcuts.with([](shortcuts::Runtime& rt) { rt.registered.erase("precision"); });
  press("Alt+Super+KeyF");
  press("Alt+KeyX");
  press("Ctrl+Alt+Super+KeyX");
  EXPECT_TRUE(shell().events().empty());
  EXPECT_FALSE(app().state.with([](AppState& s) { return s.precision; }));
}

// The cycle goes brand, orange and so on to plain, then through the catalog's skins, then back to
// brand. A pack the catalog does not know moves to the second entry, "orange". Each press emits
// exactly one wsp:pack, whose payload is the new id as a JSON string, plus a state event.
TEST_F(ShortcutHandlerTest, CycleWalksTheCatalogAndGoesToItsSecondEntryFromAPackItDoesNotKnow) {
  struct Case {
    const char* what;
    bool skins;
    std::string from;
    std::string to;
  } cases[] = {
      {"built-in to built-in", false, "brand", "orange"},
      {"last built-in, no skins", false, "plain", "brand"},
      {"last built-in to the first skin", true, "plain", kSkinA},
      {"last skin back to the start", true, kSkinB, "brand"},
      {"a pack the catalog does not know", false, "skin-0b5e1d1e-0000-4000-8000-0000000000ff", "orange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is shared by all cases, so skins from an earlier case are removed first.
    app().skins.with([](skins::Registry& r) { r.clear(); });
    if (c.skins) {
      add_skin(kSkinB, {{"skin", {{"name", "乙"}}}});
      add_skin(kSkinA, {{"skin", {{"name", "甲"}}}});
    }
    save_pack(c.from);
    press("Alt+Super+KeyC");
    EXPECT_EQ(saved_pack(), c.to);
    EXPECT_EQ(app().state.with([](AppState& s) { return s.pack; }), c.to);
    auto packs = shell().events_named("wsp:pack");
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].payload, Json(c.to).dump());
    EXPECT_FALSE(shell().events_named("wsp:state").empty());
  }
}

TEST_F(ShortcutHandlerTest, CycleWhilePausedSavesTheNextPackAndStaysPaused) {
  press("Alt+Super+KeyX");
  ASSERT_FALSE(enabled());
  press("Alt+Super+KeyC");
  // While paused, cycling still saves the next pack, but enabled stays false in both the state and
  // the settings.
  EXPECT_EQ(saved_pack(), "orange");
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(app().settings.with([](Settings& s) { return s.enabled; }));
}

TEST_F(ShortcutHandlerTest, ACycleThatCannotBeSavedIsReportedAndChangesNothing) {
  (void)shell().windows().hide("settings");
  {
    // Step 7 fails with ENOSPC (errno 28). The settings window was hidden first, and 843 checks
    // that the error brings it back. The pack stays "brand" in both the settings and the state.
    testing_hooks::ScopedSaveFault fault(7, ENOSPC);
    press("Alt+Super+KeyC");
  }
  EXPECT_EQ(describe(shell().take_events()),
            (std::vector<std::string>{"wsp:operation_error * \"无法保存设置：No space left on device (os error 28)\""}));
  EXPECT_TRUE(settings_visible());
  EXPECT_EQ(saved_pack(), "brand");
  EXPECT_EQ(app().state.with([](AppState& s) { return s.pack; }), "brand");
}

}  // namespace
}  // namespace wsp::test
