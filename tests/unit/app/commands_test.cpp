// The command dispatcher: which names it takes, argument errors, and the answers of its bodies.
#include "app/commands.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "shortcuts/actions.h"
#include "shortcuts/registration.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

const std::string kSkin = "skin-6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";

class CommandsTest : public test::CoreTest {
 protected:
  CommandsTest() { configure_shell(app()); }

  // A request whose answers the test sees, however late they come.
  struct Probe {
    CommandRequest req;
    std::shared_ptr<std::vector<CommandAnswer>> answers = std::make_shared<std::vector<CommandAnswer>>();
  };
  Probe probe(const std::string& from, const std::string& name, Json args) {
    Probe p;
    p.req.name = name;
    p.req.args = std::move(args);
    p.req.window_label = from;
    p.req.responder = Responder([a = p.answers](bool ok, Json v) { a->push_back({true, ok, std::move(v)}); });
    return p;
  }
};

TEST_F(CommandsTest, OtherNamesAreLeftToTheShellUnanswered) {
  for (const char* name : {"skin_bundles", "Skin_bundle", "skin_bundle ", "", "plugin:app|version"}) {
    auto p = probe("settings", name, {{"id", kSkin}});
    EXPECT_FALSE(dispatch_ipc_command(app(), p.req)) << name;
    EXPECT_TRUE(p.answers->empty()) << name;
  }
  // Through the shell's command handler, the shell answers with its own failure.
  auto a = shell().invoke("settings", "skin_bundles", {{"id", kSkin}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "command skin_bundles not found");
}

TEST_F(CommandsTest, ArgumentErrorsNameTheCommandAndTheKeyBeforeAnyBodyRuns) {
  struct Case {
    const char* name;
    Json args;
    const char* key;
  } cases[] = {
      {"skin_bundle", Json::object(), "id"},
      {"skin_bundle", {{"id", 7}}, "id"},
      {"skin_board", {{"ident", kSkin}}, "id"},
      {"shortcut_record", {{"recording", "true"}}, "recording"},
      {"shortcut_record", Json::object(), "recording"},
      {"shortcut_save", {{"bindings", {{"cycle", 1}}}}, "bindings"},
      {"shortcut_save", {{"bindings", "Alt+Super+KeyC"}}, "bindings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args.dump());
    shell().clear_events();
    auto a = shell().invoke("settings", c.name, c.args);
    ASSERT_TRUE(a.answered);
    EXPECT_FALSE(a.ok);
    std::string text = a.value.get<std::string>();
    EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("`") + c.name + "`"), std::string::npos) << text;
    EXPECT_TRUE(shell().events().empty());
  }
}

TEST_F(CommandsTest, SkinCommandsAnswerFromTheRegistry) {
  Json bundle = {{"skin", {{"name", "S"}}}, {"formatVersion", 1}};
  add_skin(kSkin, bundle, 7);
  app().skins.with([](skins::Registry& r) { r.at(kSkin).version.received = 3; });

  auto a = shell().invoke("overlay", "skin_bundle", {{"id", kSkin}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, bundle);

  // The card's "received" is the stored revision, not what the service last acknowledged.
  a = shell().invoke("settings", "skin_board", {{"id", kSkin}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value.dump(), Json({{"bundle", bundle}, {"id", kSkin.substr(5)}, {"received", 7}, {"revision", 7}}).dump());

  for (const std::string& id : {kSkin.substr(5), std::string("skin-6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"), std::string("brand")}) {
    for (const char* name : {"skin_bundle", "skin_board"}) {
      a = shell().invoke("settings", name, {{"id", id}});
      EXPECT_FALSE(a.ok) << name << " " << id;
      EXPECT_EQ(a.value, "皮肤不存在") << name << " " << id;
    }
  }
}

TEST_F(CommandsTest, ShortcutCommandsAnswerNullOrTheBodysMessageAndRefreshWhereTheBodySays) {
  shortcuts::start_shortcuts(app());
  Json defaults = Json(shortcuts::default_shortcut_bindings());
  auto toggle_item = [&] { return shell().tray_menu("main")->at(0).text; };

  auto a = shell().invoke("settings", "shortcut_record", {{"recording", true}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(shell().events_named("wsp:state").size(), 1u);
  EXPECT_EQ(toggle_item(), "开启特效") << "no hint while recording";

  // Refused by validation: the message, and no refresh.
  shell().clear_events();
  Json dup = defaults;
  dup["spotlight"] = "Super+Alt+KeyC";
  a = shell().invoke("settings", "shortcut_save", {{"bindings", dup}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "演示模式：与其他操作的快捷键重复");
  EXPECT_TRUE(shell().events_named("wsp:state").empty());

  // Refused by the system: the message, and the tray and the state show the old set in force.
  shell().refused_hotkeys = {"F6"};
  Json refused = defaults;
  refused["toggle_enabled"] = "F6";
  a = shell().invoke("settings", "shortcut_save", {{"bindings", refused}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "该组合键无法使用，请换一个");
  EXPECT_EQ(shell().events_named("wsp:state").size(), 1u);
  EXPECT_EQ(toggle_item(), "开启特效    Alt+Super+X");
  EXPECT_EQ(last_state()["shortcuts"]["bindings"], defaults);

  Json next = defaults;
  next["toggle_enabled"] = "Ctrl+Shift+Digit1";
  a = shell().invoke("settings", "shortcut_save", {{"bindings", next}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  EXPECT_EQ(toggle_item(), "开启特效    Ctrl+Shift+1");
  EXPECT_EQ(last_state()["shortcuts"]["bindings"], next);
}

TEST_F(CommandsTest, SkinInviteIsAnsweredOnceFromATask) {
  auto p = probe("overlay", "skin_invite", Json::object());
  auto answers = p.answers;
  EXPECT_TRUE(dispatch_ipc_command(app(), p.req));
  EXPECT_TRUE(answers->empty()) << "answered before the task ran";
  shell().run_tasks();
  ASSERT_EQ(answers->size(), 1u);
  EXPECT_FALSE((*answers)[0].ok);
  EXPECT_EQ((*answers)[0].value, "请从设置页面连接");
}

}  // namespace
}  // namespace wsp::test
