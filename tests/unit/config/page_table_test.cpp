#include "config/page_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace wsp {
// Built by the tests' build from tests/fixtures/pages.
const PageTable& fixture_page_table();
}  // namespace wsp

namespace wsp::test {
namespace {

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

}  // namespace
}  // namespace wsp::test
