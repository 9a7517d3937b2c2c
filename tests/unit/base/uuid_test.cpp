#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace wsp::test {
namespace {

TEST(Uuid, EveryAcceptedFormReadsAsTheSameIdAndIsWrittenLowerCaseHyphenated) {
  const std::string canonical = "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f";
  for (const char* text : {"6f1c2d3e4b5a4c6d8e7f0a1b2c3d4e5f", "6F1C2D3E-4B5A-4C6D-8E7F-0A1B2C3D4E5F",
                           "{6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f}", "urn:uuid:6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f",
                           "URN:UUID:6F1C2D3E-4b5a-4c6d-8e7f-0a1b2c3d4e5f"}) {
    auto id = parse_uuid(text);
    ASSERT_TRUE(id) << text << ": " << id.error().message;
    EXPECT_EQ(uuid_text(*id), canonical) << text;
  }
}

TEST(Uuid, OtherTextsFailWithTheirReason) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5", "found 35"},        // 35 characters
      {"", "found 0"},
      {"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5g", "`g` at position 36"},
      {"6f1c2d3e4-b5a-4c6d-8e7f-0a1b2c3d4e5f", "expected `-` at position 9"},
      {"[6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f]", "braces"},
      {"uri:uuid:6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f", "urn:uuid:"},
      {"6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5\n", "0x0a at position 36"},
  };
  for (const auto& c : cases) {
    auto id = parse_uuid(c.text);
    ASSERT_FALSE(id) << c.text;
    EXPECT_EQ(id.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(id.error().message.find(c.says), std::string::npos) << id.error().message;
  }
}

// Near misses of each form, as links and services write them.
TEST(Uuid, NearMissesOfEachFormFail) {
  for (const char* text : {"550e8400-e29b-41d4-a716-44665544000f0", "550e8400e29b-41d4-a716-44665544000f",
                           "550e8400-e29b41d4-a716-44665544000f-", "{550e8400-e29b-41d4-a716-44665544000f",
                           "(550e8400-e29b-41d4-a716-44665544000f)", "urn:uuid:550e8400e29b41d4a71644665544000f",
                           "urn:uid:550e8400-e29b-41d4-a716-44665544000f1", "550e8400 e29b 41d4 a716 44665544000f",
                           "%7B550e8400-e29b-41d4-a716-44665544000f%7D", "+50e8400-e29b-41d4-a716-44665544000f"}) {
    auto id = parse_uuid(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error().kind, ErrorKind::InvalidData) << text;
  }
}

TEST(Uuid, FreshIdsAreVersion4AndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string t = uuid_text(new_uuid_v4());
    EXPECT_EQ(t[14], '4') << t;
    EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos) << t;
    seen.insert(t);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace wsp::test
