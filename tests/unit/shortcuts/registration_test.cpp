#include "shortcuts/registration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/accelerator.h"
#include "shortcuts/actions.h"
#include "shortcuts/bindings.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

using shortcuts::BindingMap;

const BindingMap kDefaults = shortcuts::default_shortcut_bindings();

class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest() {
    t.app->hooks.refresh_tray_and_state = [this] { ++refreshes; };
  }

  App& app() { return *t.app; }
  shortcuts::Runtime runtime() { return t.app->shortcuts.copy(); }
  std::filesystem::path file() const { return t.config() / "shortcuts.json"; }

  // The key names registered with the fake, in registration order.
  std::vector<std::string> grabbed() {
    std::vector<std::string> keys;
    for (const auto& k : t.shell.registered_hotkeys) keys.push_back(k.key);
    return keys;
  }

  void start_with_file(const std::string& bytes) {
    write_text(file(), bytes);
    shortcuts::start_shortcuts(app());
  }

  BindingMap defaults_with(const char* id, const char* text) {
    BindingMap m = kDefaults;
    m[id] = text;
    return m;
  }

  TestApp t;
  int refreshes = 0;
};

// Registration follows the key order of the map: cycle, hide_real, precision, sel_hi, spotlight, toggle_enabled.
const std::vector<std::string> kDefaultKeys = {"KeyC", "KeyH", "KeyF", "KeyD", "KeyS", "KeyX"};

TEST_F(ShortcutsTest, StartWithoutAFileRegistersTheDefaultsAndWritesNothing) {
  shortcuts::start_shortcuts(app());
  auto rt = runtime();
  EXPECT_EQ(rt.bindings, kDefaults);
  EXPECT_EQ(rt.registered, kDefaults);
  EXPECT_TRUE(rt.errors.empty());
  EXPECT_FALSE(rt.recording);
  EXPECT_EQ(grabbed(), kDefaultKeys);
  for (const auto& k : t.shell.registered_hotkeys) EXPECT_EQ(k.mods, kModAlt | kModSuper);
  EXPECT_FALSE(std::filesystem::exists(file()));
  EXPECT_FALSE(std::filesystem::exists(t.config() / "shortcuts.tmp"));
  EXPECT_EQ(refreshes, 0) << "setup shows the result later";
}

TEST_F(ShortcutsTest, StartWithAFileThatIsNoValidSetUsesTheDefaultsWithTheNotice) {
  std::string seven = "{\"cycle\":\"F1\",\"hide_real\":\"F2\",\"precision\":\"F3\",\"sel_hi\":\"F4\","
                      "\"spotlight\":\"F5\",\"toggle_enabled\":\"F6\",\"extra\":\"F7\"}";
  std::string missing = "{\"cycle\":\"F1\",\"hide_real\":\"F2\",\"precision\":\"F3\",\"sel_hi\":\"F4\",\"spotlight\":\"F5\"}";
  std::string duplicate = "{\"cycle\":\"F1\",\"hide_real\":\"F1\",\"precision\":\"F3\",\"sel_hi\":\"F4\","
                          "\"spotlight\":\"F5\",\"toggle_enabled\":\"F6\"}";
  for (const std::string& bytes : {std::string("{}"), seven, missing, duplicate, std::string("")}) {
    SCOPED_TRACE(bytes);
    TestApp fresh;
    write_text(fresh.config() / "shortcuts.json", bytes);
    shortcuts::start_shortcuts(*fresh.app);
    auto rt = fresh.app->shortcuts.copy();
    EXPECT_EQ(rt.bindings, kDefaults);
    EXPECT_EQ(rt.registered, kDefaults);
    EXPECT_EQ(rt.errors, (std::map<std::string, std::string>{{"config", "保存的快捷键配置无效，已使用默认配置"}}));
    EXPECT_EQ(read_text(fresh.config() / "shortcuts.json"), bytes) << "left as it is";
  }
}

TEST_F(ShortcutsTest, StartWithAFileThatIsNoTextUsesTheDefaultsQuietly) {
  start_with_file("{\"cycle\":\"\xc3\x28\"}");
  EXPECT_EQ(runtime().bindings, kDefaults);
  EXPECT_TRUE(runtime().errors.empty());

  // Nor can a folder in the file's place, and a named pipe there does not hold start-up.
  for (bool pipe : {false, true}) {
    TestApp other;
    auto path = other.config() / "shortcuts.json";
    std::filesystem::create_directories(pipe ? other.config() : path);
    if (pipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    shortcuts::start_shortcuts(*other.app);
    EXPECT_EQ(other.app->shortcuts.copy().bindings, kDefaults);
    EXPECT_TRUE(other.app->shortcuts.copy().errors.empty());
  }
}

TEST_F(ShortcutsTest, StartWithAValidFileRegistersItAndEachRefusalIsANoticeOfItsOwn) {
  t.shell.refused_hotkeys = {"F3"};
  start_with_file("{\"cycle\":\"Ctrl+Alt+Digit7\",\"hide_real\":\"\",\"precision\":\"F3\",\"sel_hi\":\"F4\","
                  "\"spotlight\":\"Shift+F24\",\"toggle_enabled\":\"Alt+Super+KeyX\"}");
  auto rt = runtime();
  EXPECT_EQ(rt.bindings.at("cycle"), "Ctrl+Alt+Digit7");
  EXPECT_EQ(rt.registered, (BindingMap{{"cycle", "Ctrl+Alt+Digit7"},
                                       {"sel_hi", "F4"},
                                       {"spotlight", "Shift+F24"},
                                       {"toggle_enabled", "Alt+Super+KeyX"}}));
  EXPECT_EQ(rt.errors, (std::map<std::string, std::string>{{"precision", "该组合键无法使用，请换一个"}}));
}

TEST_F(ShortcutsTest, RecordingFreesEveryKeyAndGivesThemBackOnceEachWay) {
  shortcuts::start_shortcuts(app());
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  EXPECT_TRUE(runtime().recording);
  EXPECT_TRUE(runtime().registered.empty());
  EXPECT_TRUE(t.shell.registered_hotkeys.empty());
  EXPECT_EQ(refreshes, 1);

  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  EXPECT_EQ(refreshes, 1) << "a second true changes and refreshes nothing";

  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), false));
  EXPECT_FALSE(runtime().recording);
  EXPECT_EQ(runtime().registered, kDefaults);
  EXPECT_EQ(grabbed(), kDefaultKeys);
  EXPECT_EQ(refreshes, 2);
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), false));
  EXPECT_EQ(refreshes, 2);
}

TEST_F(ShortcutsTest, AKeyThatCannotBeFreedStopsRecordingFromStartingAndTheOthersComeBack) {
  shortcuts::start_shortcuts(app());
  t.shell.stuck_hotkeys = {"KeyF"};  // precision: after cycle and hide_real in key order
  auto st = shortcuts::set_shortcut_recording(app(), true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "暂时无法释放快捷键，请重试");
  auto rt = runtime();
  EXPECT_FALSE(rt.recording);
  EXPECT_EQ(rt.registered, kDefaults) << "the freed ones are registered again";
  EXPECT_EQ(refreshes, 0);
}

TEST_F(ShortcutsTest, ASaveRegistersWritesThePrettyFileAndEndsRecording) {
  start_with_file("{}");
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  refreshes = 0;
  BindingMap next = defaults_with("precision", "Shift+Super+KeyK");
  ASSERT_TRUE(shortcuts::save_shortcuts(app(), next));

  auto rt = runtime();
  EXPECT_FALSE(rt.recording);
  EXPECT_EQ(rt.bindings, next);
  EXPECT_EQ(rt.registered, next);
  EXPECT_TRUE(rt.errors.empty()) << "the config notice goes with the first good save";
  EXPECT_EQ(read_text(file()), shortcuts::write_binding_map_pretty(next));
  EXPECT_FALSE(std::filesystem::exists(t.config() / "shortcuts.tmp"));
  EXPECT_EQ(refreshes, 1);
  // Read back at the next start, it is the set in force.
  TestApp again;
  write_text(again.config() / "shortcuts.json", read_text(file()));
  shortcuts::start_shortcuts(*again.app);
  EXPECT_EQ(again.app->shortcuts.copy().bindings, next);
}

TEST_F(ShortcutsTest, ASaveOfNothingBoundWritesSixEmptyTextsAndRegistersNothing) {
  shortcuts::start_shortcuts(app());
  BindingMap none;
  for (const auto& a : shortcuts::SHORTCUT_ACTIONS) none[a.id] = "";
  ASSERT_TRUE(shortcuts::save_shortcuts(app(), none));
  EXPECT_TRUE(runtime().registered.empty());
  EXPECT_TRUE(t.shell.registered_hotkeys.empty());
  EXPECT_EQ(read_text(file()),
            "{\n  \"cycle\": \"\",\n  \"hide_real\": \"\",\n  \"precision\": \"\",\n  \"sel_hi\": \"\",\n"
            "  \"spotlight\": \"\",\n  \"toggle_enabled\": \"\"\n}");
}

TEST_F(ShortcutsTest, AnInvalidSetChangesNothingNotEvenRecording) {
  shortcuts::start_shortcuts(app());
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  refreshes = 0;
  auto st = shortcuts::save_shortcuts(app(), defaults_with("spotlight", "Super+Alt+KeyC"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "演示模式：与其他操作的快捷键重复");
  EXPECT_TRUE(runtime().recording) << "until the editor ends it";
  EXPECT_EQ(runtime().bindings, kDefaults);
  EXPECT_EQ(refreshes, 0);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShortcutsTest, ASetTheSystemRefusesIsRolledBackAndTheFileKept) {
  start_with_file("{}");
  write_text(file(), "kept");
  ASSERT_TRUE(shortcuts::set_shortcut_recording(app(), true));
  t.shell.refused_hotkeys = {"F7"};
  refreshes = 0;
  auto st = shortcuts::save_shortcuts(app(), defaults_with("sel_hi", "F7"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "该组合键无法使用，请换一个");
  auto rt = runtime();
  EXPECT_FALSE(rt.recording);
  EXPECT_EQ(rt.bindings, kDefaults);
  EXPECT_EQ(rt.registered, kDefaults);
  EXPECT_EQ(grabbed(), kDefaultKeys);
  EXPECT_EQ(rt.errors.count("config"), 1u) << "a failed save keeps the notice";
  EXPECT_EQ(rt.errors.count("sel_hi"), 0u) << "the old set registered in full";
  EXPECT_EQ(read_text(file()), "kept");
  EXPECT_EQ(refreshes, 1);
}

TEST_F(ShortcutsTest, ASetThatCannotBeWrittenIsRolledBackAndTheTemporaryFileStays) {
  shortcuts::start_shortcuts(app());
  BindingMap next = defaults_with("cycle", "F8");
  // The rename cannot replace a folder that holds something.
  std::filesystem::create_directories(file() / "inside");
  auto st = shortcuts::save_shortcuts(app(), next);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "保存失败，已恢复原快捷键");
  EXPECT_EQ(runtime().bindings, kDefaults);
  EXPECT_EQ(runtime().registered, kDefaults);
  EXPECT_EQ(read_text(t.config() / "shortcuts.tmp"), shortcuts::write_binding_map_pretty(next));

  // Nor can the folder be made where a file is.
  TestApp other;
  other.app->hooks.refresh_tray_and_state = [] {};
  std::filesystem::create_directories(other.config().parent_path());
  write_text(other.config(), "a file");
  shortcuts::start_shortcuts(*other.app);
  st = shortcuts::save_shortcuts(*other.app, next);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "保存失败，已恢复原快捷键");
  EXPECT_EQ(other.app->shortcuts.copy().bindings, kDefaults);
}

TEST_F(ShortcutsTest, AKeyThatCannotBeFreedStopsASave) {
  shortcuts::start_shortcuts(app());
  t.shell.stuck_hotkeys = {"KeyC"};
  auto st = shortcuts::save_shortcuts(app(), defaults_with("cycle", "F8"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "暂时无法释放快捷键，请重试");
  EXPECT_EQ(runtime().bindings, kDefaults);
  EXPECT_EQ(runtime().registered, kDefaults);
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShortcutsTest, ARollBackThatCannotFreeTheNewSetKeepsItBound) {
  shortcuts::start_shortcuts(app());
  t.shell.refused_hotkeys = {"F9"};
  t.shell.stuck_hotkeys = {"F8"};  // the new cycle binding registers but will not let go
  BindingMap next = defaults_with("cycle", "F8");
  next["sel_hi"] = "F9";
  auto st = shortcuts::save_shortcuts(app(), next);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "暂时无法释放快捷键，请重试");
  auto rt = runtime();
  EXPECT_EQ(rt.bindings, next);
  EXPECT_EQ(rt.registered.at("cycle"), "F8");
  EXPECT_EQ(rt.errors.at("sel_hi"), "该组合键无法使用，请换一个");
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ShortcutsTest, TheTemporaryFileHasTheDefaultPermissions) {
  ScopedUmask mask(027);
  ASSERT_TRUE(shortcuts::write_shortcuts_file(t.tmp.path() / "shortcuts.json", "{}"));
  EXPECT_EQ(file_mode(t.tmp.path() / "shortcuts.json"), 0640u);
  EXPECT_EQ(read_text(t.tmp.path() / "shortcuts.json"), "{}");
}

}  // namespace
}  // namespace wsp::test
