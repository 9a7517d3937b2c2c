// The settings window: a second launch brings it up; losing the focus or closing it ends shortcut
// recording; closing only hides it.
#include "app/settings_window.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "shortcuts/actions.h"
#include "shortcuts/registration.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

class SettingsWindowTest : public test::CoreTest {
 protected:
  SettingsWindowTest() {
    configure_shell(app());
    shortcuts::start_shortcuts(app());
  }
  bool recording() { return app().shortcuts.with([](shortcuts::Runtime& rt) { return rt.recording; }); }
  WindowEvent deliver(const std::string& label, WindowEvent::Kind kind) {
    WindowEvent ev{label, kind};
    shell().deliver_window_event(ev);
    return ev;
  }
};

TEST_F(SettingsWindowTest, FocusLostOrCloseEndsRecordingAndCloseOnlyHides) {
  struct Case {
    WindowEvent::Kind kind;
    bool hides;
  } cases[] = {{WindowEvent::Kind::FocusLost, false}, {WindowEvent::Kind::CloseRequested, true}};
  for (const auto& c : cases) {
    show_settings_window(app());
    ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
    shell().clear_events();
    WindowEvent ev = deliver("settings", c.kind);
    EXPECT_FALSE(recording());
    EXPECT_EQ(app().shortcuts.copy().registered, shortcuts::default_shortcut_bindings());
    EXPECT_EQ(shell().events_named("wsp:state").size(), 1u);
    EXPECT_EQ(ev.prevent_close, c.hides);
    EXPECT_EQ(settings_visible(), !c.hides);
  }
  // Without a recording there is nothing to end and nothing to refresh.
  shell().clear_events();
  deliver("settings", WindowEvent::Kind::FocusLost);
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(SettingsWindowTest, OtherWindowsEventsAreIgnored) {
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  WindowEvent ev = deliver("overlay", WindowEvent::Kind::CloseRequested);
  deliver("overlay", WindowEvent::Kind::FocusLost);
  EXPECT_TRUE(recording());
  EXPECT_FALSE(ev.prevent_close);
}

}  // namespace
}  // namespace wsp::test
