#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/app_context.h"
#include "config/grants.h"
#include "config/page_table.h"

namespace wsp {
const PageTable& fixture_page_table();
}

namespace {

using namespace wsp;

std::string body_text(const PageResponse& r) { return std::string(r.body.begin(), r.body.end()); }

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(WSP_TEST_SOURCE_DIR) + "/fixtures/pages/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(PageTable, RequestLookup) {
  struct Case {
    const char* url;
    const char* served;
    const char* type;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"wisplet-app://localhost", "/index.html", "text/html"},
      {"wisplet-app://localhost/", "/index.html", "text/html"},
      {"/settings", "/settings.html", "text/html"},
      {"/settings.html/", "/settings.html", "text/html"},
      {"/settings%2Ehtml", "/settings.html", "text/html"},
      {"/settings%2ehtml", "/settings.html", "text/html"},
      {"/Settings.html", "/index.html", "text/html"},
      {"/nothing.js", "/index.html", "text/html"},
      {"/../settings.html", "/index.html", "text/html"},
      {"/%2E%2E/settings.html", "/index.html", "text/html"},
      {"wisplet-app://localhost/board.html?skin=1", "/board.html", "text/html"},
      {"/board.html#top", "/board.html", "text/html"},
      {"/one.js?v=2#x", "/one.js", "text/javascript"},
      {"/style.css", "/style.css", "text/css"},
      {"/sub", "/sub/index.html", "text/html"},
      {"/sub/", "/sub/index.html", "text/html"},
      {"/caf%C3%A9.txt", "/caf\xc3\xa9.txt", "application/octet-stream"},
      // An invalid UTF-8 byte becomes U+FFFD before the lookup.
      {"/a%FFb.txt", "/a\xef\xbf\xbd" "b.txt", "application/octet-stream"},
      {"/a%C3b.txt", "/a\xef\xbf\xbd" "b.txt", "application/octet-stream"},
      {"//settings.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    PageResponse r = serve_page_request(fixture_page_table(), c.url);
    EXPECT_EQ(r.status, 200) << c.url;
    EXPECT_EQ(r.served_key, c.served) << c.url;
    EXPECT_EQ(r.content_type, c.type) << c.url;
    EXPECT_EQ(body_text(r), fixture(std::string(c.served).substr(1))) << c.url;
  }
}

TEST(PageTable, GetIsExactAndDecompressesEveryEntryByteForByte) {
  const PageTable& t = fixture_page_table();
  for (const auto& key : t.keys()) {
    auto bytes = t.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), fixture(key.substr(1))) << key;
  }
  EXPECT_FALSE(t.get("/INDEX.html"));
  EXPECT_FALSE(t.get("index.html"));
  EXPECT_FALSE(t.get("/sub/"));
}

TEST(PageTable, UndecodableEntryCountsAsMissingAndWithoutIndexTheAnswerIsAServerError) {
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  static const std::uint8_t* const empty = nullptr;
  PageEntry entries[] = {{"/index.html", garbage, sizeof garbage}, {"/x.html", empty, 0}};
  PageTable t(entries, 2, {});
  EXPECT_FALSE(t.get("/index.html"));
  PageResponse r = serve_page_request(t, "/anything");
  EXPECT_EQ(r.status, 500);
}

TEST(PageTable, ScriptHashesCoverEveryScript) {
  const auto& hashes = fixture_page_table().script_hashes();
  ASSERT_EQ(hashes.size(), 1u);  // one.js
  EXPECT_EQ(hashes[0].size(), 53u);
  EXPECT_EQ(hashes[0].rfind("'sha256-", 0), 0u);
  EXPECT_EQ(hashes[0].back(), '\'');
}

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

TEST(AppContext, Descriptor) {
  AppContext c = build_app_context(nullptr);
  EXPECT_EQ(c.product_name, "Wisplet");
  EXPECT_EQ(c.version, "0.9.4");
  EXPECT_EQ(c.identifier, "com.wisplet.desktop");
  EXPECT_EQ(c.package.version, (SemVer{0, 9, 4}));
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "settings");
  EXPECT_EQ(w.page, "settings.html");
  EXPECT_EQ(w.title, "Wisplet 设置");
  EXPECT_EQ(w.width, 440);
  EXPECT_EQ(w.height, 740);
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_FALSE(c.options.content_security_policy);
  EXPECT_TRUE(c.options.transparent_windows);
  EXPECT_EQ(c.plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["wisplet"]}})"));
  EXPECT_EQ(c.default_icon.pixels.size(), 1048576u);
  EXPECT_EQ(c.permission_manifests.size(), 16u);
  EXPECT_EQ(c.grants.size(), 104u);
}

TEST(AppContext, UpdaterKeyIsAMinisignPublicKeyFile) {
  AppContext c = build_app_context(nullptr);
  const auto& upd = c.plugins.at("updater");
  ASSERT_EQ(upd["endpoints"].size(), 1u);
  EXPECT_EQ(upd["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
  std::string key = upd["pubkey"];
  EXPECT_EQ(key.size(), 152u);

  AppSettings s = AppSettings::defaults();
  s.update_endpoint = "http://127.0.0.1:9/latest.json";
  AppContext c2 = build_app_context(nullptr, s);
  EXPECT_EQ(c2.plugins.at("updater")["endpoints"][0], "http://127.0.0.1:9/latest.json");
}

}  // namespace
