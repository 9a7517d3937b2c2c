// Links of our scheme: which ones name a skin, the event's payload, selecting an installed skin.
#include "app/deep_links.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "app/settings_store.h"
#include "base/atomic_save.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

using Lines = std::vector<std::string>;
const std::string kUuid = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
const std::string kUpper = "6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F";
const std::string kSkin = "skin-" + kUuid;

class DeepLinksTest : public test::CoreTest {
 protected:
  DeepLinksTest() {
    add_skin(kSkin, Json{{"skin", {{"name", "Ink"}}}});
    register_deep_link_listener(app());
  }
  // Effects off and the window hidden, nothing saved, no events: as a link finds a quiet program.
  void quiet() {
    app().settings.replace(Settings{});
    app().state.replace(AppState{});
    std::filesystem::remove(t.config() / "settings.json");
    (void)shell().windows().hide("settings");
    shell().clear_events();
  }
  void deliver(const std::string& payload) { shell().fire_event("", kDeepLinkEvent, payload); }
  void deliver_link(const std::string& link) { deliver(Json::array({link}).dump()); }
};

TEST_F(DeepLinksTest, WhichLinksNameASkin) {
  struct Case {
    std::string link;
    std::optional<std::string> pack;  // none: the link is ignored
  };
  const std::string other = "skin-00000000-0000-4000-8000-000000000000";
  const Case cases[] = {
      {"wisplet://skin/" + kUpper, kSkin},
      {"wisplet://skin/6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f", kSkin},
      {"wisplet://skin/{" + kUuid + "}", std::nullopt},  // braces come out percent-encoded
      {"wisplet://skin/%7B" + kUuid + "%7D", std::nullopt},
      {"wisplet://skin/urn:uuid:" + kUuid, kSkin},
      {"wisplet://skin//" + kUuid, kSkin},
      {"wisplet://skin///" + kUuid, kSkin},
      {"wisplet://skin/" + kUuid + "/", std::nullopt},
      {"wisplet://skin/" + kUuid + "/more", std::nullopt},
      {"wisplet://skin/" + kUuid + "?from=card#top", kSkin},
      {"WISPLET://skin/" + kUuid, kSkin},
      {"wisplet://SKIN/" + kUuid, std::nullopt},
      {"wisplet://Skin/" + kUuid, std::nullopt},
      {"wisplet://skins/" + kUuid, std::nullopt},
      {"wisplet://user@skin:8/" + kUuid, kSkin},  // neither user nor port plays a part
      {"wisplet://skin/x/../" + kUuid, kSkin},    // dot segments are gone before we look
      {"wisplet:skin/" + kUuid, std::nullopt},    // no host
      {"wisplet:///" + kUuid, std::nullopt},
      {"https://skin/" + kUuid, std::nullopt},
      {"wisplet://skin/", std::nullopt},
      {"wisplet://skin/" + kUuid.substr(1), std::nullopt},
      {"wisplet://skin/00000000-0000-4000-8000-000000000000", other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto link = url::parse(c.link);
    ASSERT_TRUE(link);
    EXPECT_EQ(skin_pack_of_link(*link), c.pack);
  }
}

TEST_F(DeepLinksTest, AnInstalledSkinComesOnWithTheEffectsAndIsSaved) {
  for (const std::string& link : {"wisplet://skin/" + kUpper, "WISPLET://skin//" + kUuid + "?x=1"}) {
    SCOPED_TRACE(link);
    quiet();
    deliver_link(link);
    EXPECT_TRUE(settings_visible());
    Settings saved = app().settings.copy();
    EXPECT_EQ(saved.pack, kSkin);
    EXPECT_TRUE(saved.enabled);
    auto file = parse_settings_text(read_text(t.config() / "settings.json"));
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, saved);
    EXPECT_EQ(app().state.copy().pack, kSkin);
    // Effects on first: the overlay page builds the companions only for a pack that comes after.
    auto events = describe(shell().events());
    auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    EXPECT_LT(at("wsp:enabled * true"), at("wsp:pack * \"" + kSkin + "\""));
    EXPECT_LT(at("wsp:pack * \"" + kSkin + "\""), static_cast<std::ptrdiff_t>(events.size()));
  }
}

TEST_F(DeepLinksTest, ASkinThatIsNotInstalledOnlyBringsUpTheWindow) {
  quiet();
  deliver_link("wisplet://skin/00000000-0000-4000-8000-000000000000");
  EXPECT_TRUE(settings_visible());
  EXPECT_EQ(app().settings.copy(), Settings{});
  EXPECT_FALSE(std::filesystem::exists(t.config() / "settings.json"));
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(DeepLinksTest, APayloadIsHandledWholeOrNotAtAll) {
  const std::string good = "wisplet://skin/" + kUuid;
  const std::string unknown = "wisplet://skin/00000000-0000-4000-8000-000000000000";
  struct Case {
    std::string payload;
    bool handled;
  };
  const Case cases[] = {
      {Json::array({good}).dump(), true},
      {" \n\t[ \"" + good + "\" ] \r\n", true},
      {Json::array({unknown, good}).dump(), true},
      {Json::array({good, "not a url"}).dump(), false},
      {Json::array({good, "wisplet://sk in/x"}).dump(), false},
      {"[\"" + good + "\", 1]", false},
      {"[\"" + good + "\", null]", false},
      {"\"" + good + "\"", false},
      {"{\"url\":\"" + good + "\"}", false},
      {"[\"" + good + "\"] []", false},
      {"[\"" + good + "\",]", false},
      {"[\"" + good + "\"", false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    quiet();
    deliver(c.payload);
    EXPECT_EQ(settings_visible(), c.handled);
    EXPECT_EQ(app().settings.copy().pack, c.handled ? kSkin : "brand");
  }
  // Each link in order, an ignored one between them: both select the skin.
  quiet();
  deliver(Json::array({good, "wisplet://skin/" + kUuid + "/ignored", "wisplet://skin/urn:uuid:" + kUuid}).dump());
  EXPECT_EQ(shell().events_named("wsp:pack").size(), 2u);
}

TEST_F(DeepLinksTest, AFailedSaveIsReportedAndChangesNothing) {
  quiet();
  {
    testing_hooks::ScopedSaveFault fault(5, EACCES);
    deliver_link("wisplet://skin/" + kUuid);
  }
  EXPECT_EQ(describe(shell().take_events()),
            (Lines{"wsp:operation_error * \"无法写入设置：Permission denied (os error 13)\""}));
  EXPECT_TRUE(settings_visible());
  EXPECT_EQ(app().settings.copy(), Settings{});
  EXPECT_EQ(app().state.copy().pack, "");
}

TEST_F(DeepLinksTest, TheLinksOfTheStartAreHandledOneByOne) {
  quiet();
  // One that is no URL does not keep the others from being handled.
  shell().deep_links = std::vector<std::string>{"wisplet://skin/" + kUpper, "wisplet://sk in/", "wisplet://other"};
  handle_start_deep_links(app());
  EXPECT_TRUE(settings_visible());
  EXPECT_EQ(app().settings.copy().pack, kSkin);

  quiet();
  shell().deep_links = fail("no links to be had");
  handle_start_deep_links(app());
  EXPECT_FALSE(settings_visible());
  EXPECT_TRUE(shell().events().empty());
}

}  // namespace
}  // namespace wsp::test
