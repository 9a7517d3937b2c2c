#include "shell/gtk/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/files.h"

namespace wsp::test {
namespace {

using namespace wsp::gtk;

TEST(Xdg, DeepLinksAreOurSchemeOnly) {
  std::vector<std::string> args = {"--autostart", "wisplet://skin/1", "WISPLET:x", "https://a", "wisplet",
                                   "xwisplet:y", "wispletx:z", "wisplet:"};
  EXPECT_EQ(deep_links_in(args, {"wisplet"}), (std::vector<std::string>{"wisplet://skin/1", "WISPLET:x", "wisplet:"}));
  EXPECT_EQ(deep_links_in(args, {"https", "wisplet"}),
            (std::vector<std::string>{"wisplet://skin/1", "WISPLET:x", "https://a", "wisplet:"}));
  EXPECT_TRUE(deep_links_in(args, {}).empty());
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
  // Bare where nothing needs quoting, for openers that split the line at spaces.
  EXPECT_EQ(desktop_exec_arg("/opt/wisplet/wisplet-1.0"), "/opt/wisplet/wisplet-1.0");
  for (const auto& c : cases) {
    if (std::string(c.arg) != "/opt/wisplet/wisplet") {
      EXPECT_EQ(desktop_exec_arg(c.arg), c.quoted) << c.arg;
    }
  }
}

// The entry the program keeps for itself, and the one `cmake --install` puts in place for its launcher:
// what a menu shows and what opens the descriptor's links.
TEST(Xdg, LinkHandlerEntryIsRewrittenOnlyWhenItDiffers) {
  const AppContext context = build_app_context(nullptr);
  EXPECT_EQ(url_handler_entry(context, "/opt/wisplet/bin/wisplet"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Wisplet\n"
            "Comment=Dresses the mouse pointer in animated packs\n"
            "Icon=wisplet\n"
            "Exec=/opt/wisplet/bin/wisplet %u\n"
            "Terminal=false\n"
            "Categories=Utility;\n"
            "MimeType=x-scheme-handler/wisplet;\n");

  TempDir tmp;
  auto file = url_handler_file(tmp.path(), "wisplet");
  EXPECT_EQ(file, tmp.path() / "applications" / "wisplet.desktop");
  std::string mine = url_handler_entry(context, "/opt/w p/wisplet");
  EXPECT_NE(mine.find("\nExec=\"/opt/w p/wisplet\" %u\n"), std::string::npos);
  auto wrote = [&] {
    auto r = keep_desktop_file(file, mine);
    EXPECT_TRUE(r.has_value());
    return r && *r;
  };
  EXPECT_TRUE(wrote());  // missing
  EXPECT_EQ(read_text(file), mine);
  EXPECT_FALSE(wrote());  // already ours
  write_text(file, url_handler_entry(context, "/old/wisplet"));
  EXPECT_TRUE(wrote());  // another program's path
  EXPECT_EQ(read_text(file), mine);
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
}

// The login item as the desktops' startup-application tools read and write it.
struct LoginItemFolders {
  TempDir tmp;
  LoginItem item{tmp.path() / "user" / "autostart" / "wisplet.desktop", {tmp.path() / "sys" / "autostart" / "wisplet.desktop"}};
  bool enabled() {
    auto on = login_item_enabled(item);
    EXPECT_TRUE(on.has_value());
    return on && *on;
  }
};

TEST(Xdg, LoginItemSwitchedOffByADesktopReadsOff) {
  const std::string head = "[Desktop Entry]\nType=Application\nExec=/opt/wisplet --autostart\n";
  struct Case {
    const char* what;
    std::optional<std::string> user, system;
    bool enabled;
  } cases[] = {
      {"none", std::nullopt, std::nullopt, false},
      {"ours", autostart_entry("/opt/wisplet"), std::nullopt, true},
      {"Hidden (KDE, XFCE, LXQt)", head + "Hidden=true\n", std::nullopt, false},
      {"GNOME's switch off", head + "X-GNOME-Autostart-enabled=false\n", std::nullopt, false},
      {"MATE's switch off", head + "X-MATE-Autostart-enabled=false\n", std::nullopt, false},
      {"spaces around =", head + "Hidden = true\n", std::nullopt, false},
      {"switched on again", head + "Hidden=false\nX-GNOME-Autostart-enabled=true\n", std::nullopt, true},
      {"a key of another group", head + "[Desktop Action x]\nHidden=true\n", std::nullopt, true},
      {"a system-wide entry", std::nullopt, head, true},
      {"the user's hides the system-wide one", head + "Hidden=true\n", head, false},
      {"and can switch it back on", head, head + "Hidden=true\n", true},
  };
  for (const auto& c : cases) {
    LoginItemFolders f;
    if (c.user) write_text(f.item.user, *c.user);
    if (c.system) write_text(f.item.system[0], *c.system);
    EXPECT_EQ(f.enabled(), c.enabled) << c.what;
  }
}

TEST(Xdg, LoginItemTogglesLikeTheDesktopsTools) {
  LoginItemFolders f;
  // Switched off by GNOME's tool, with a key of the user's own.
  write_text(f.item.user, "[Desktop Entry]\nType=Application\nName=Wisplet\nExec=/old/wisplet --autostart\n"
                          "X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=false\n");
  ASSERT_FALSE(f.enabled());
  ASSERT_TRUE(set_login_item(f.item, "/opt/w p/wisplet", true).has_value());
  EXPECT_TRUE(f.enabled());
  EXPECT_EQ(read_text(f.item.user),
            "[Desktop Entry]\nType=Application\nName=Wisplet\nExec=\"/opt/w p/wisplet\" --autostart\n"
            "X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=true\nHidden=false\n");

  // Off the way the tools do it: the entry stays, so the desktop's list shows it unticked.
  ASSERT_TRUE(set_login_item(f.item, "/opt/w p/wisplet", false).has_value());
  EXPECT_FALSE(f.enabled());
  std::string off = read_text(f.item.user);
  EXPECT_EQ(desktop_entry_value(off, "Hidden"), "true");
  EXPECT_EQ(desktop_entry_value(off, "X-GNOME-Autostart-enabled"), "false");
  EXPECT_EQ(desktop_entry_value(off, "X-GNOME-Autostart-Delay"), "5");
  EXPECT_EQ(file_mode(f.item.user), 0644u);
}

TEST(Xdg, LoginItemIsCreatedAndOverridesTheSystemWideOne) {
  LoginItemFolders f;
  ASSERT_TRUE(set_login_item(f.item, "/opt/wisplet", false).has_value());
  EXPECT_FALSE(std::filesystem::exists(f.item.user)) << "switching off what is not there writes nothing";
  ASSERT_TRUE(set_login_item(f.item, "/opt/wisplet", true).has_value());
  EXPECT_TRUE(f.enabled());
  std::string text = read_text(f.item.user);
  EXPECT_EQ(desktop_entry_value(text, "Exec"), "\"/opt/wisplet\" --autostart");
  EXPECT_EQ(desktop_entry_value(text, "Type"), "Application");

  // A system-wide entry is switched off by a user entry of the same name, as the XDG rules have it.
  LoginItemFolders g;
  write_text(g.item.system[0], "[Desktop Entry]\nType=Application\nName=Wisplet\nExec=/usr/bin/wisplet --autostart\n");
  ASSERT_TRUE(g.enabled());
  ASSERT_TRUE(set_login_item(g.item, "/usr/bin/wisplet", false).has_value());
  EXPECT_FALSE(g.enabled());
  EXPECT_EQ(desktop_entry_value(read_text(g.item.user), "Name"), "Wisplet");
}

TEST(Xdg, DesktopEntryValuesAreSetInTheirGroup) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"", "[Desktop Entry]\nHidden=true\n"},
      {"# c\n[Desktop Entry]\nName=W\n", "# c\n[Desktop Entry]\nName=W\nHidden=true\n"},
      {"[Desktop Entry]\nHidden = false\nName=W\n", "[Desktop Entry]\nHidden=true\nName=W\n"},
      {"[Desktop Entry]\nName=W\n[Desktop Action a]\nHidden=false\n",
       "[Desktop Entry]\nName=W\nHidden=true\n[Desktop Action a]\nHidden=false\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_desktop_entry_value(c.text, "Hidden", "true"), c.result) << c.text;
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
