/*
 * Tests how version lists and skin files are read and written. A version is read from an object in
 * any field order, or from a 3- or 4-element array. Skin files are read as an object or a
 * [version, bundle] pair. They are written with the version first and the bundle's keys sorted.
 * Failures come back as InvalidData with text naming the fault.
 */
#include "skins/records.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

using skins::Version;

TEST(SkinRecords, VersionsReadInTheirObjectAndArrayForms) {
  struct Case {
    const char* text;
    Version v;
  } cases[] = {
      {R"([{"id":"A","revision":3,"digest":"d","received":2}])", {"A", 3, "d", 2}},
      {R"([{"digest":"d","revision":3,"id":"A"}])", {"A", 3, "d", 0}},                 // received absent
      {R"([{"id":"A","revision":3,"digest":"d","note":[1,{"x":2}],"extra":null}])", {"A", 3, "d", 0}},
      {R"([["A",3,"d"]])", {"A", 3, "d", 0}},
      {R"([["A",18446744073709551615,"d",18446744073709551615]])", {"A", UINT64_MAX, "d", UINT64_MAX}},
      {R"( [ {"id":"A","revision":0,"digest":"","received":0,"x":1,"x":2} ] )", {"A", 0, "", 0}},  // unknown repeated
  };
  for (const auto& c : cases) {
    auto list = skins::read_version_list(c.text);
    ASSERT_TRUE(list) << c.text << ": " << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    const Version& v = (*list)[0];
    EXPECT_EQ(v.id, c.v.id);
    EXPECT_EQ(v.revision, c.v.revision);
    EXPECT_EQ(v.digest, c.v.digest);
    EXPECT_EQ(v.received, c.v.received);
  }
  // An empty array is a valid, empty list.
  EXPECT_TRUE(skins::read_version_list("[]")->empty());
}

TEST(SkinRecords, BadVersionsFailWithTheReadersText) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {R"({"id":"A"})", "expected a list of versions"},
      {R"([{"revision":3,"digest":"d"}])", "missing field `id`"},
      {R"([{"id":"A","digest":"d"}])", "missing field `revision`"},
      {R"([{"id":"A","revision":3,"digest":"d","id":"B"}])", "duplicate field `id`"},
      {R"([{"id":"A","revision":3,"digest":"d","received":1,"received":1}])", "duplicate field `received`"},
      {R"([{"id":"A","revision":-1,"digest":"d"}])", "invalid value: integer `-1`"},
      {R"([{"id":"A","revision":3.0,"digest":"d"}])", "invalid type: floating point `3.0`"},
      {R"([{"id":"A","revision":18446744073709551616,"digest":"d"}])", "invalid type: floating point"},
      {R"([{"id":7,"revision":3,"digest":"d"}])", "invalid type: integer `7`, expected a string for `id`"},
      {R"([["A",3]])", "invalid length 2"},
      {R"([["A",3,"d",1,2]])", "invalid length 5"},
      {R"([{"id":"A","revision":3,"digest":"d"},"x"])", "(item 1)"},
      {R"([{"id":"A","revision":3,"digest":"d"}] x)", "parse error"},
  };
  for (const auto& c : cases) {
    auto list = skins::read_version_list(c.text);
    ASSERT_FALSE(list) << c.text;
    EXPECT_EQ(list.error().kind, ErrorKind::InvalidData);
    EXPECT_NE(list.error().message.find(c.says), std::string::npos) << c.text << ": " << list.error().message;
  }
}

TEST(SkinRecords, AVersionIsWrittenInItsOwnFieldOrder) {
  // The fields are written as id, revision, digest, received, and the quote inside the id is
  // escaped.
  EXPECT_EQ(skins::version_text({"6F1C\"x", 7, "ab", 3}), R"({"id":"6F1C\"x","revision":7,"digest":"ab","received":3})");
}

TEST(SkinRecords, SkinFilesReadBothFormsAndWriteVersionThenSortedBundle) {
  auto e = skins::read_skin_file(R"( {"bundle":{"z":1,"a":{"y":[2,{"c":1,"b":2}],"x":0}},"other":5,"version":["I",2,"d"]} )");
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(e->version.id, "I");
  EXPECT_EQ(e->version.received, 0u);
  std::string text = *skins::skin_file_text(*e);
  // The unknown "other" member is dropped, and the array-form version is written as an object.
  // Keys are sorted at every depth while array order is kept.
  EXPECT_EQ(text, R"({"version":{"id":"I","revision":2,"digest":"d","received":0},"bundle":{"a":{"x":0,"y":[2,{"b":2,"c":1}]},"z":1}})");
  auto again = skins::read_skin_file(text);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bundle, e->bundle);

  // The array form is exactly [version, bundle], and the bundle may be null.
  auto arr = skins::read_skin_file(R"([{"id":"I","revision":2,"digest":"d","received":1},null])");
  ASSERT_TRUE(arr);
  EXPECT_TRUE(arr->bundle.is_null());
  // The bundle is a generic value: a repeated member keeps its last value.
  EXPECT_EQ(skins::read_skin_file(R"({"version":["I",2,"d"],"bundle":{"a":1,"a":2}})")->bundle["a"], 2);

  struct Case {
    const char* text;
    const char* says;
  } bad[] = {
      {R"({"version":["I",2,"d"]})", "missing field `bundle`"},
      {R"({"bundle":{}})", "missing field `version`"},
      {R"({"version":["I",2,"d"],"bundle":{},"bundle":{}})", "duplicate field `bundle`"},
      {R"({"version":{"id":"I","id":"J","revision":2,"digest":"d"},"bundle":{}})", "duplicate field `id`"},
      {R"([["I",2,"d"]])", "invalid length 1"},
      {R"([["I",2,"d"],{},{}])", "invalid length 3"},
      {R"("x")", "expected a skin file"},
      {R"({"version":["I",2,"d"],"bundle":{}}{})", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : bad) {
    auto r = skins::read_skin_file(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().message.find(c.says), std::string::npos) << c.text << ": " << r.error().message;
  }
}

}  // namespace
}  // namespace wsp::test
