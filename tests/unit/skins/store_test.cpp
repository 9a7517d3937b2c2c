#include "skins/store.h"

#include <gtest/gtest.h>

#include <map>

#include "base/atomic_save.h"
#include "skins/records.h"
#include "skins/service.h"
#include "support/png_fixtures.h"
#include "support/test_app.h"

namespace wsp::test {
namespace {

const std::string kId = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";

std::string skin_file(const std::string& id, const std::string& name = "S", std::uint64_t revision = 1) {
  Json bundle = valid_bundle();
  bundle["skin"]["name"] = name;
  return *skins::skin_file_text({{id, revision, "d", 0}, bundle});
}

class SkinStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path folder() { return t.config() / "skins"; }
  void put(const std::string& name, const std::string& text) { write_text(folder() / name, text); }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& [k, e] : t.app->skins.copy()) out.push_back(k);
    return out;
  }
  TestApp t;
};

TEST_F(SkinStoreTest, AFirstStartMakesTheFolderAndTheDeviceIdAndStartsTheAgent) {
  ASSERT_TRUE(skins::load_installed_skins(*t.app));
  EXPECT_TRUE(std::filesystem::is_directory(folder()));
  EXPECT_TRUE(keys().empty());
  EXPECT_EQ(t.shell.started_thread_count(), 1u);

  auto path = skins::skin_device_path(t.config());
  EXPECT_EQ(file_mode(path), 0600u);
  auto id = Json::parse(read_text(path)).get<std::string>();
  EXPECT_EQ(id.size(), 72u);
  for (std::size_t at : {0u, 36u}) {
    EXPECT_EQ(id[at + 14], '4') << id;  // two version-4 UUIDs, lower-case hyphenated
    EXPECT_EQ(id.substr(at, 36), [&] { std::string s = id.substr(at, 36); for (char& c : s) c = static_cast<char>(std::tolower(c)); return s; }());
  }
  // The next start reads the same id.
  ASSERT_TRUE(skins::load_installed_skins(*t.app));
  EXPECT_EQ(Json::parse(read_text(path)).get<std::string>(), id);
  EXPECT_EQ(*skins::load_or_create_skin_device_id(t.config()), id);
}

TEST_F(SkinStoreTest, OnlyFilesEndingInJsonAreReadEachUnderItsSkinsOneKey) {
  // Stored ids in every form a service may list; the file name is not compared with the id inside.
  const struct {
    std::string file, id, key;
  } stored[] = {
      {kId + ".json", kId, "skin-" + kId},
      {"anything.json", "7A000000-0000-4000-8000-00000000000A", "skin-7a000000-0000-4000-8000-00000000000a"},
      {"braced.json", "{0a1b2c3d-0000-4000-8000-000000000002}", "skin-0a1b2c3d-0000-4000-8000-000000000002"},
      {"urn.json", "urn:uuid:0B1B2C3D-0000-4000-8000-000000000003", "skin-0b1b2c3d-0000-4000-8000-000000000003"},
      {"digits.json", "0c1b2c3d000040008000000000000004", "skin-0c1b2c3d-0000-4000-8000-000000000004"},
  };
  for (const auto& f : stored) put(f.file, skin_file(f.id));
  for (const char* ignored : {"notes.txt", "backup.json.bak", ".json", "upper.JSON", "noext", "trailing."}) {
    put(ignored, "not json at all");
  }
  std::filesystem::create_directory(folder() / "sub");
  ASSERT_TRUE(skins::load_installed_skins(*t.app));
  auto reg = t.app->skins.copy();
  ASSERT_EQ(reg.size(), std::size(stored));
  for (const auto& f : stored) {
    ASSERT_TRUE(reg.count(f.key)) << f.file;
    EXPECT_EQ(reg.at(f.key).version.id, f.id) << f.file;  // the text itself is kept
    EXPECT_EQ(reg.at(f.key).version.received, 0u);
    // The work card hands its id back as "skin-" and the id: that must be the key.
    EXPECT_EQ((*skins::skin_board(*t.app, f.key))["id"], f.key.substr(5)) << f.file;
  }
}

TEST_F(SkinStoreTest, OfFilesHoldingOneSkinTheOneListedLaterWinsWhateverFormItsIdIsIn) {
  std::string upper = kId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  put("first.json", skin_file(kId, "One", 1));
  put("second.json", skin_file(kId, "Two", 2));
  put("third.json", skin_file("{" + upper + "}", "Three", 3));
  std::map<std::string, std::string> name_of{{"first.json", "One"}, {"second.json", "Two"}, {"third.json", "Three"}};
  std::vector<std::string> listed;
  for (const auto& e : std::filesystem::directory_iterator(folder())) listed.push_back(e.path().filename().string());
  ASSERT_TRUE(skins::load_installed_skins(*t.app));
  auto reg = t.app->skins.copy();
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(reg.begin()->first, "skin-" + kId);
  EXPECT_EQ(reg.begin()->second.bundle["skin"]["name"], name_of[listed.back()]);
}

TEST(SkinLoader, TheFirstBadFileStopsStartUpWithItsMessage) {
  struct Case {
    const char* what;
    std::string name;
    std::string text;  // none: a folder of that name
    std::string says;
  } cases[] = {
      {"not JSON", "bad.json", "{\"version\":", "parse error"},
      {"invalid bundle", "bad.json", *skins::skin_file_text({{kId, 1, "d", 0}, Json::object()}), " Value type not permitted"},
      {"bad id", "bad.json", skin_file("not-a-uuid"), "invalid UUID"},
      {"a folder named like a skin file", "x.json", "", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    TestApp t;
    if (c.text.empty()) {
      std::filesystem::create_directories(t.config() / "skins" / c.name);
    } else {
      write_text(t.config() / "skins" / c.name, c.text);
    }
    write_text(t.config() / "skins" / (kId + ".json"), skin_file(kId));
    Status st = skins::load_installed_skins(*t.app);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().message.rfind(c.says, 0), 0u) << c.what << ": " << st.error().message;
    // No registry in part, no agent.
    EXPECT_TRUE(t.app->skins.copy().empty()) << c.what;
    EXPECT_EQ(t.shell.started_thread_count(), 0u) << c.what;
  }
}

TEST_F(SkinStoreTest, ADeviceFileThatIsNoTextStopsStartUpAndStays) {
  write_text(skins::skin_device_path(t.config()), "5");
  Status st = skins::load_installed_skins(*t.app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "invalid type: number, expected a string");
  EXPECT_EQ(read_text(skins::skin_device_path(t.config())), "5");
  // Its texts never quote what the file holds: that would show the secret.
  write_text(skins::skin_device_path(t.config()), "\"0123456789abcdef");
  st = skins::load_installed_skins(*t.app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.find("0123"), std::string::npos) << st.error().message;
}

TEST_F(SkinStoreTest, SavedSkinFilesArePrivateSortedAndReadBack) {
  ScopedUmask wide(0);
  Json bundle = Json::parse(R"({"skin":{"name":"N","cursor":{"layers":[{"z":1,"asset":"a"}],"hotspot":[1,2]},"formatVersion":1},"images":{},"b":{"y":1,"x":2}})");
  skins::Entry e{{"ID", 4, "dd", 2}, bundle};
  auto path = folder() / (kId + ".json");
  ASSERT_TRUE(skins::save_skin_file(path, e));
  EXPECT_EQ(file_mode(path), 0600u);
  EXPECT_EQ(read_text(path),
            R"({"version":{"id":"ID","revision":4,"digest":"dd","received":2},"bundle":{"b":{"x":2,"y":1},"images":{},)"
            R"("skin":{"cursor":{"hotspot":[1,2],"layers":[{"asset":"a","z":1}]},"formatVersion":1,"name":"N"}}})");
  auto back = skins::read_skin_file(read_text(path));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bundle, bundle);

  // A failed save leaves the old file as it was, and says which step failed.
  testing_hooks::ScopedSaveFault fault(7, ENOSPC);
  Status st = skins::save_skin_file(path, skins::Entry{{"ID", 5, "ee", 0}, Json::object()});
  EXPECT_EQ(st.error().message, "无法保存设置：No space left on device (os error 28)");
  EXPECT_EQ(skins::read_skin_file(read_text(path))->version.revision, 4u);
}

TEST(SkinMap, GetIsByteWiseAndInsertHandsBackWhatItReplaced) {
  skins::Registry map;
  EXPECT_FALSE(skins::skin_map_insert(map, "skin-a", {{"a", 1, "", 0}, 1}));
  auto old = skins::skin_map_insert(map, "skin-a", {{"a", 2, "", 0}, 2});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->version.revision, 1u);
  EXPECT_EQ(skins::skin_map_get(map, "skin-a")->version.revision, 2u);
  EXPECT_EQ(skins::skin_map_get(map, "skin-A"), nullptr);
  EXPECT_EQ(skins::skin_map_get(map, "a"), nullptr);
}

}  // namespace
}  // namespace wsp::test
