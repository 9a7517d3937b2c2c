/*
 * Tests the pack catalog, which lists six built-in packs first, each labelled as emoji, two spaces
 * and name. Installed skins follow in byte order of their keys, labelled with the bundle's
 * skin.name, or an empty string when that is missing or not a string. Pack ids are matched
 * exactly. canonical_pack_id folds the accepted UUID spellings after "skin-" into one lower-case
 * hyphenated form.
 */
#include "skins/catalog.h"

#include <gtest/gtest.h>

#include "support/test_app.h"

namespace wsp::test {
namespace {

// Writes straight into the registry. The version id is the key without its five-character "skin-"
// prefix, with revision 1 and an empty digest.
void add_skin(App& app, const std::string& key, const Json& bundle) {
  app.skins.with([&](skins::Registry& r) { r[key] = skins::Entry{{key.substr(5), 1, "", 0}, bundle}; });
}

TEST(PackCatalog, BuiltInPacksComeFirstWithEmojiTwoSpacesAndLabel) {
  test::TestApp t;
  auto catalog = pack_catalog(*t.app);
  std::vector<PackCatalogEntry> expected = {
      {"brand", "\xE2\x9C\xA8  默认"},
      {"orange", "\xF0\x9F\x8D\x8A  橘子"},
      {"poop", "\xF0\x9F\x92\xA9  恶搞1"},
      {"gun", "\xF0\x9F\x94\xAB  恶搞2"},
      {"zen", "\xF0\x9F\xA7\x98  佛系"},
      // U+1F5B1 and the variation selector U+FE0F: seven bytes.
      {"plain", "\xF0\x9F\x96\xB1\xEF\xB8\x8F  素颜"},
  };
  EXPECT_EQ(catalog, expected);
  EXPECT_EQ(std::string(BUILTIN_PACKS[5].emoji).size(), 7u);
  EXPECT_TRUE(installed_skin_list(*t.app).empty());
}

TEST(PackCatalog, InstalledSkinsFollowInByteWiseKeyOrderWithTheirNames) {
  test::TestApp t;
  const std::string letter = "skin-b1c2d3e4-0000-4000-8000-000000000001";
  const std::string digit = "skin-0a1b2c3d-0000-4000-8000-000000000002";
  const std::string upper = "skin-F0000000-0000-4000-8000-000000000003";
  const std::string nameless = "skin-c0000000-0000-4000-8000-000000000004";
  const std::string number_name = "skin-d0000000-0000-4000-8000-000000000005";
  add_skin(*t.app, letter, {{"skin", {{"name", "字母"}}}});
  add_skin(*t.app, digit, {{"skin", {{"name", "Digit"}}}});
  add_skin(*t.app, upper, {{"skin", {{"name", "Upper"}}}});
  add_skin(*t.app, nameless, {{"skin", {{"title", "x"}}}});
  add_skin(*t.app, number_name, {{"skin", {{"name", 7}}}});

  // In byte order, '0' (0x30) < 'F' (0x46) < 'b' (0x62) < 'c' < 'd'. That gives digit, upper,
  // letter, nameless, number_name. The last two get empty labels because their names are missing
  // or numeric.
  std::vector<std::pair<std::string, std::string>> skins = {
      {digit, "Digit"}, {upper, "Upper"}, {letter, "字母"}, {nameless, ""}, {number_name, ""}};
  EXPECT_EQ(installed_skin_list(*t.app), skins);

  auto catalog = pack_catalog(*t.app);
  // Six built-in packs plus five skins make 11 entries, and the skins start at index 6.
  ASSERT_EQ(catalog.size(), 11u);
  EXPECT_EQ(catalog[5].id, "plain");
  for (std::size_t i = 0; i < skins.size(); ++i) {
    EXPECT_EQ(catalog[6 + i], (PackCatalogEntry{skins[i].first, skins[i].second}));
  }
}

TEST(PackCatalog, KnownIdsMatchByteForByte) {
  test::TestApp t;
  const std::string skin = "skin-b1c2d3e4-0000-4000-8000-00000000000a";
  struct Case {
    std::string id;
    bool known;
  } cases[] = {
      {"brand", true},   {"plain", true},  {"Brand", false}, {"brand ", false},
      {"", false},       {skin, false},  // not yet delivered
  };
  for (const auto& c : cases) EXPECT_EQ(pack_is_known(*t.app, c.id), c.known) << c.id;

  // A skin delivered a moment ago is known at once; another spelling of its UUID is not.
  add_skin(*t.app, skin, Json::object());
  // The check reads the current registry, so a skin added after startup counts at once. Only the
  // exact stored key matches.
  EXPECT_TRUE(pack_is_known(*t.app, skin));
  EXPECT_FALSE(pack_is_known(*t.app, "skin-B1C2D3E4-0000-4000-8000-00000000000A"));
  EXPECT_FALSE(pack_is_known(*t.app, skin.substr(5)));
}

TEST(PackCatalog, ASkinHasOnePackIdWhateverFormItsUuidComesIn) {
  const std::string one = "skin-6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  struct Case {
    std::string id, canonical;
  } cases[] = {
      {one, one},
      {"skin-6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F", one},
      {"skin-{6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f}", one},
      {"skin-urn:uuid:6F1C2D3E-4b5a-4c6d-8e7f-0a1b2c3d4e5f", one},
      {"skin-6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f", one},
      // Anything else stays as it is.
      {"brand", "brand"},
      {"", ""},
      {"skin-", "skin-"},
      {"skin-Ab\xc3\xa9", "skin-Ab\xc3\xa9"},
      {"Skin-6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F", "Skin-6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F"},
      {"skin- 6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "skin- 6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"},
      {one.substr(5), one.substr(5)},
  };
  // The braced, urn:uuid:, hyphenless and mixed-case forms all map to the lower-case hyphenated
  // id. The prefix must be exactly "skin-" and the rest a whole UUID. Otherwise the input comes
  // back unchanged.
  for (const auto& c : cases) EXPECT_EQ(canonical_pack_id(c.id), c.canonical) << c.id;
  EXPECT_EQ(skin_pack_id(*parse_uuid("{6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F}")), one);
}

}  // namespace
}  // namespace wsp::test
