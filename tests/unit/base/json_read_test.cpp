#include "base/json_read.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

TEST(JsonRead, OneValueWithWhiteSpaceAroundIt) {
  EXPECT_EQ(*read_json(" \n{\"a\":[1,2.5,\"x\",null,true]}\t"), Json::parse(R"({"a":[1,2.5,"x",null,true]})"));
  using namespace std::string_literals;
  for (std::string bad : {""s, "{} {}"s, "{\"a\":1,}"s, "[1,]"s, "'x'"s, "{\"a\"}"s, "\"\xff\""s, "NaN"s, "[1]\0junk"s, "\0"s}) {
    auto v = read_json(bad);
    ASSERT_FALSE(v) << bad;
    EXPECT_EQ(v.error().kind, ErrorKind::InvalidData);
    EXPECT_EQ(v.error().message.rfind("parse error", 0), 0u) << v.error().message;
  }
}

TEST(JsonRead, NestingIsBoundedWithoutRecursion) {
  std::string ok_text = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(read_json(ok_text));
  // A reply of a million "[" fails quickly, and neither reading nor dropping it recurses.
  for (std::size_t n : {kJsonMaxDepth + 1, std::size_t(1000000)}) {
    auto v = read_json(std::string(n, '['));
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "JSON nested deeper than 128 levels");
  }
  EXPECT_FALSE(read_json(std::string(200000, '[') + std::string(200000, ']')));
}

TEST(JsonRead, RepeatedKeysKeepTheLastValueAndAreReportedWhereTracked) {
  auto doc = read_json_document(R"({"a":1,"a":2,"o":{"b":1,"b":2},"l":[{"c":1,"c":2,"c":3}]})", 1);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->value["a"], 2);
  EXPECT_EQ(doc->value["l"][0]["c"], 3);
  ASSERT_EQ(doc->repeated.size(), 2u);  // the array's object lies two levels down
  EXPECT_EQ(doc->repeated[0].path, std::vector<std::string>{});
  EXPECT_EQ(doc->repeated[0].key, "a");
  EXPECT_EQ(doc->repeated[1].path, std::vector<std::string>{"o"});
  EXPECT_EQ(doc->repeated[1].key, "b");

  doc = read_json_document(R"([{"id":1},{"id":1,"id":2}])", 1);
  ASSERT_EQ(doc->repeated.size(), 1u);
  EXPECT_EQ(doc->repeated[0].path, std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace wsp::test
