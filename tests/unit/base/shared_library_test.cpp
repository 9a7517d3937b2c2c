#include "base/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/curl_library.h"

namespace wsp::test {
namespace {

TEST(OpenLibrary, FindsEachNameInOrder) {
  static constexpr const char* names[] = {"strlen", "strcmp"};
  auto found = open_library("libc.so.6", names);
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ(reinterpret_cast<decltype(&std::strlen)>((*found)[0])("abc"), 3u);
  EXPECT_LT(reinterpret_cast<decltype(&std::strcmp)>((*found)[1])("a", "b"), 0);
}

TEST(OpenLibrary, SaysWhatIsMissing) {
  static constexpr const char* absent_function[] = {"strlen", "wsp_no_such_function"};
  static constexpr const char* any[] = {"strlen"};
  struct Case {
    const char* soname;
    std::span<const char* const> names;
    const char* says;
  } cases[] = {
      {"libwsp-absent.so.1", any, "cannot load libwsp-absent.so.1: libwsp-absent.so.1: cannot open shared object file"},
      {"libc.so.6", absent_function, "libc.so.6 has no wsp_no_such_function: it is older than this program needs"},
  };
  for (const auto& c : cases) {
    auto found = open_library(c.soname, c.names);
    ASSERT_FALSE(found) << c.soname;
    EXPECT_EQ(found.error().kind, ErrorKind::Unavailable);
    EXPECT_NE(found.error().message.find(c.says), std::string::npos) << found.error().message;
  }
}

TEST(CurlLibrary, LoadsOnceWithEveryFunction) {
  const auto& lib = curl_library();
  ASSERT_TRUE(lib) << lib.error().message;
  EXPECT_EQ(&curl_library(), &lib);
  EXPECT_STREQ((*lib)->easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace wsp::test
