#include "config/grants.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

TEST(CommandGrants, Decisions) {
  const CommandGrantTable table = build_command_grants();
  EXPECT_EQ(table.size(), 104u);
  std::size_t grants = 0;
  for (const auto& [id, list] : table) grants += list.size();
  EXPECT_EQ(grants, 112u);

  struct Case {
    const char* command;
    const char* label;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:event|listen", "overlay-3", true, true},
      {"plugin:event|listen", "overlay", true, true},
      {"plugin:event|listen", "settings", true, true},
      {"plugin:event|listen", "overlay3", true, false},
      {"plugin:event|listen", "overlay-", true, true},
      {"plugin:event|listen", "Settings", true, false},
      {"plugin:event|listen", "settings", false, false},
      {"plugin:window|set_position", "settings", true, false},
      {"plugin:window|show", "overlay", true, false},
      {"plugin:window|is_visible", "overlay-12", true, true},
      {"plugin:deep-link|get_current", "settings", true, false},
      {"plugin:global-shortcut|register", "settings", true, false},
      {"plugin:updater|check", "settings", true, true},
      {"plugin:menu|set_as_help_menu_for_nsapp", "overlay-1", true, true},
      {"skin_bundle", "settings", true, false},
      {"", "settings", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed(table, c.command, c.label, c.local), c.allowed) << c.command << " " << c.label;
  }
}

TEST(CommandGrants, WildcardPatterns) {
  EXPECT_TRUE(label_matches("overlay-*", "overlay-"));
  EXPECT_TRUE(label_matches("overlay-*", "overlay-15"));
  EXPECT_FALSE(label_matches("overlay-*", "overlay"));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(label_matches("a*b*c", "aXbYbZ"));
}

}  // namespace
}  // namespace wsp::test
