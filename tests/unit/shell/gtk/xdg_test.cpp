#include "shell/gtk/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

TEST(Xdg, DeepLinksAreOurSchemeOnly) {
  std::vector<std::string> args = {"--autostart", "wisplet://skin/1", "WISPLET:x", "https://a", "wisplet", "xwisplet:y"};
  EXPECT_EQ(deep_links_in(args), (std::vector<std::string>{"wisplet://skin/1", "WISPLET:x"}));
}

TEST(Xdg, AccessibilitySettingsOfTheCurrentDesktop) {
  struct Case {
    const char* current;
    std::optional<std::string> entry;
  } cases[] = {
      {"GNOME", "gnome-universal-access-panel.desktop"},
      {"ubuntu:GNOME", "gnome-universal-access-panel.desktop"},  // the first known name wins
      {"KDE", "kcm_access.desktop"},
      {"XFCE", "xfce4-accessibility-settings.desktop"},
      {"X-Cinnamon", "cinnamon-settings-universal-access.desktop"},
      {"i3", std::nullopt},
      {"gnome", std::nullopt},  // names are compared as written
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(accessibility_settings_entry(c.current), c.entry) << c.current;
}

TEST(Xdg, ExecQuotingEscapesReservedCharacters) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"/opt/wisplet/wisplet", "\"/opt/wisplet/wisplet\""},
      {"/a b/$HOME", "\"/a b/\\\\$HOME\""},
      {"/q\"`x", "\"/q\\\\\"\\\\`x\""},
      {"/back\\slash", "\"/back\\\\\\\\slash\""},
      {"/50%", "\"/50%%\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_quote(c.arg), c.quoted) << c.arg;
}

TEST(Xdg, LoginItemIsWrittenQueriedAndRemoved) {
  TempDir tmp;
  auto file = autostart_file(tmp.path());
  EXPECT_EQ(file, tmp.path() / "autostart" / "wisplet.desktop");
  ASSERT_TRUE(autostart_present(file).has_value());
  EXPECT_FALSE(*autostart_present(file));
  ASSERT_TRUE(write_autostart(file, "/opt/w p/wisplet").has_value());
  EXPECT_TRUE(*autostart_present(file));
  std::string text = read_text(file);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/w p/wisplet\" --autostart\n"), std::string::npos);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  ASSERT_TRUE(write_autostart(file, "/opt/wisplet").has_value());  // enabling twice replaces it
  EXPECT_NE(read_text(file).find("Exec=\"/opt/wisplet\" --autostart"), std::string::npos);
  EXPECT_TRUE(remove_autostart(file).has_value());
  EXPECT_FALSE(*autostart_present(file));
  EXPECT_TRUE(remove_autostart(file).has_value());  // disabling what is not there is fine
}

TEST(Xdg, ConfigHomeFollowsXdgThenHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string keep_xdg = old_xdg ? old_xdg : "", keep_home = old_home ? old_home : "";
  ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
  ::setenv("HOME", "/h", 1);
  EXPECT_EQ(*config_home(), std::filesystem::path("/x/cfg"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(*config_home(), std::filesystem::path("/h/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(*config_home(), std::filesystem::path("/h/.config"));
  ::unsetenv("HOME");
  EXPECT_FALSE(config_home().has_value());
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", keep_xdg.c_str(), 1);
  if (old_home) ::setenv("HOME", keep_home.c_str(), 1);
}

}  // namespace
}  // namespace wsp::test
