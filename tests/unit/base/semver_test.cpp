#include "base/semver.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

SemVer v(const char* text) { return parse_semver(text).value(); }

TEST(SemVer, OrdersByPrecedence) {
  // Each is below the next.
  const char* ascending[] = {"0.9.3",         "0.9.4-alpha",      "0.9.4-alpha.1", "0.9.4-alpha.beta", "0.9.4-beta",
                             "0.9.4-beta.2",  "0.9.4-beta.11",    "0.9.4-rc.1",    "0.9.4",            "0.9.10",
                             "0.10.0",        "1.0.0",            "10.0.0",        "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(v(ascending[i + 1]), v(ascending[i]));
  }
  EXPECT_EQ(v("1.2.3+build.5"), v("1.2.3"));
  EXPECT_EQ(v("1.2.3+build.5").build, "build.5");
  EXPECT_EQ(v("1.2.3-rc.1+x").pre, (std::vector<std::string>{"rc", "1"}));
}

TEST(SemVer, RefusesWhatIsNotOne) {
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "1.-2.3", "1.2.x",
                          "18446744073709551616.0.0"}) {
    auto r = parse_semver(bad);
    ASSERT_FALSE(r) << "\"" << bad << "\"";
    EXPECT_EQ(r.error().kind, ErrorKind::InvalidData);
  }
}

}  // namespace
}  // namespace wsp::test
