#include "base/atomic_save.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace wsp::test {
namespace {

TEST(WriteJsonAtomic, CompactSortedAndPrivate) {
  TempDir dir;
  auto path = dir.path() / "nested" / "skin-agent.json";
  Json v = Json::parse(R"({"b":1,"a":{"z":true,"c":[1.5,"x"]}})");
  ASSERT_TRUE(write_json_atomic(path, v));
  EXPECT_EQ(read_text(path), R"({"a":{"c":[1.5,"x"],"z":true},"b":1})");
  EXPECT_EQ(file_mode(path), 0600u);
}

TEST(WriteJsonAtomic, ARelativeNameWithoutFolderIsRefused) {
  EXPECT_EQ(write_json_atomic("relative-name-without-folder.json", Json::object()).error().message, "保存位置无效");
}

}  // namespace
}  // namespace wsp::test
