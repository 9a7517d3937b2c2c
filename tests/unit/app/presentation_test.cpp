// Presentation detection: which front applications count, the app list's text search, and the
// watcher's switch rules.
#include "app/presentation.h"

#include <gtest/gtest.h>

#include "app/effects.h"
#include "support/core_fixture.h"

namespace wsp::test {
namespace {

using Lines = std::vector<std::string>;

// Every listed bundle id and window class must be accepted. The rejected ids show how exact the
// match is: other letter case ("WPP" fails while "Wpp" at 83 passes), a trailing space, an extra
// suffix, a related program such as libreoffice-writer, and the empty string all fail.
TEST(Presentation, WhichFrontApplicationsArePresentationPrograms) {
  for (auto id : PRESENTATION_BUNDLE_IDS) EXPECT_TRUE(is_presentation_app(id)) << id;
  for (auto id : PRESENTATION_WINDOW_CLASSES) EXPECT_TRUE(is_presentation_app(id)) << id;
  for (const char* id : {"", "com.microsoft.PowerPoint", "COM.APPLE.IWORK.KEYNOTE", "com.apple.iWork.Keynote ",
                         "com.kingsoft.wpsoffice", "LibreOffice-Impress", "libreoffice-writer", "WPP", "Soffice",
                         "com.hancom.hoffice.hshow.extra"}) {
    EXPECT_FALSE(is_presentation_app(id)) << id;
  }
}

// What `lsappinfo list` prints, cut down to what the search reads.
const char* kAppList = R"(
 1) "Finder" ASN:0x0-0x1001:
    bundleID="com.apple.finder"
    bundle path="/System/Library/CoreServices/Finder.app"
    pid = 312 type="Foreground" flavor=3 Version="14.5"
 2) "Keynote" ASN:0x0-0x5005: (in front)
    bundleID="com.apple.iWork.Keynote"
    bundle path="/Applications/Keynote.app"
    pid = 901 type="Foreground" flavor=3
 3) "Safari" ASN:0x0-0x7007:
    bundleID="com.apple.Safari"
)";

TEST(Presentation, TheAppListsFrontBundleId) {
  struct Case {
    std::string output;
    std::string id;
  };
  // The rule these cases pin down: find the first "(in front)", then take the first bundleID="..."
  // after it. A key only before the marker, a missing or unclosed quote, an empty value, an
  // upper-case marker or empty input all give "". In kAppList the marker sits on entry 2, so
  // Finder's earlier key is passed over and Keynote's id is returned.
  const Case cases[] = {
      {kAppList, "com.apple.iWork.Keynote"},
      // Only the first "(in front)" counts, and only a key after it.
      {"a (in front)\n bundleID=\"one\"\n b (in front)\n bundleID=\"two\"", "one"},
      {"bundleID=\"before\" (in front) bundleID=\"after\"", "after"},
      {"bundleID=\"before\" (in front)", ""},
      {"nothing in front\n bundleID=\"x\"", ""},
      {"(in front) bundleID=\"unterminated", ""},
      {"(in front) bundleID=x\"", ""},
      {"(in front) bundleID=\"\"", ""},
      {"(IN FRONT) bundleID=\"x\"", ""},
      // Invalid UTF-8 is read with replacement characters.
      {"(in front) bundleID=\"a\xff" "b\"", "a\xef\xbf\xbd" "b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(front_bundle_id_in_app_list(c.output), c.id) << c.output;
}

// present_auto is turned on for every test here, and its events are cleared, so each test starts
// from the automatic switch being on and an empty event log.
class PresentationWatchTest : public test::CoreTest {
 protected:
  PresentationWatchTest() {
    set_present_auto(app(), true);
    shell().clear_events();
  }
  struct Spot {
    bool on, automatic;
    bool operator==(const Spot&) const = default;
  };
  Spot spot() { return app().state.with([](AppState& s) { return Spot{s.spotlight, s.spotlight_auto}; }); }
  Lines spot_events() { return describe(shell().events_named("wsp:spotlight")); }
  // Sets what the fake shell reports as the front app, clears the log and runs one watcher pass,
  // so each check after a call sees only that pass's events.
  void front(std::optional<std::string> id) {
    shell().front_app = std::move(id);
    shell().clear_events();
    presentation_watch_pass(app());
  }
};

TEST_F(PresentationWatchTest, APresentationInFrontSwitchesTheSpotlightOnAndItsLeavingOff) {
  for (const char* presenter : {"com.apple.iWork.Keynote", "libreoffice-impress", "Wpp"}) {
    SCOPED_TRACE(presenter);
    front(presenter);
    // A presenter arriving sets both flags: on, and marked automatic, with one broadcast to every
    // window ("*") and the state report updated.
    EXPECT_EQ(spot(), (Spot{true, true}));
    EXPECT_EQ(spot_events(), (Lines{"wsp:spotlight * true"}));
    EXPECT_EQ(last_state()["spotlight"], true);
    // Still in front: nothing more.
    front(presenter);
    // The watcher acts only on a change: a second pass with the same presenter emits nothing.
    EXPECT_TRUE(shell().events().empty());
    front("org.gnome.Nautilus");
    // Leaving for an ordinary app clears both flags and broadcasts false once.
    EXPECT_EQ(spot(), (Spot{false, false}));
    EXPECT_EQ(spot_events(), (Lines{"wsp:spotlight * false"}));
  }
  // No front application at all counts as none of them.
  front("libreoffice-impress");
  // An empty front-app answer is handled like a non-presenter: the spotlight that came on at 97
  // goes off.
  front(std::nullopt);
  EXPECT_EQ(spot(), (Spot{false, false}));
}

// set_spotlight(..., true, false) makes a user spotlight (automatic flag false). Its arrival emits
// nothing, and a non-presenter coming to the front leaves it on, because only an automatic
// spotlight is switched off.
TEST_F(PresentationWatchTest, TheUsersSpotlightIsNeverSwitchedOff) {
  set_spotlight(app(), true, false);
  front("com.microsoft.Powerpoint");
  EXPECT_TRUE(shell().events().empty());
  front("org.gnome.Terminal");
  EXPECT_EQ(spot(), (Spot{true, false}));
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(PresentationWatchTest, WithTheSwitchOffTheDesktopIsNotEvenAsked) {
  set_spotlight(app(), true, false);
  set_present_auto(app(), false);
  // The fake shell counts front-app queries; with present_auto off a pass must not query at all,
  // so the count stays at this value.
  int asked = shell().front_app_queries;
  front("com.apple.iWork.Keynote");
  front("org.gnome.Terminal");
  EXPECT_EQ(shell().front_app_queries, asked);
  EXPECT_EQ(spot(), (Spot{true, false}));
  EXPECT_TRUE(shell().events().empty());
}

TEST_F(PresentationWatchTest, AnAutomaticSpotlightEndsWithTheSwitch) {
  front("com.hancom.hoffice.hshow");
  ASSERT_EQ(spot(), (Spot{true, true}));
  // Cleared so that only what set_present_auto emits is checked.
  shell().clear_events();
  set_present_auto(app(), false);
  // Switching present_auto off ends an automatic spotlight at once, without waiting for another
  // pass.
  EXPECT_EQ(spot(), (Spot{false, false}));
  EXPECT_EQ(spot_events(), (Lines{"wsp:spotlight * false"}));
}

}  // namespace
}  // namespace wsp::test
