#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace wsp::test {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail("odd: " + std::to_string(n), ErrorKind::InvalidData);
  return n / 2;
}

Status quarter_ok(int n) {
  auto h = half(n);
  if (!h) return fail(h.error());
  auto q = half(*h);
  if (!q) return fail("half of " + std::to_string(*h) + " is no whole number", q.error().kind);
  return ok();
}

TEST(Result, CarriesAValueOrAKindAndTheExactText) {
  auto a = half(8);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, 4);
  EXPECT_EQ(a.value_or(-1), 4);

  auto b = half(7);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), (Error{ErrorKind::InvalidData, "odd: 7"}));
  EXPECT_EQ(b.value_or(-1), -1);

  EXPECT_TRUE(quarter_ok(8));
  // The kind travels with a failure passed on, whatever text the caller puts around it.
  EXPECT_EQ(quarter_ok(5).error(), (Error{ErrorKind::InvalidData, "odd: 5"}));
  EXPECT_EQ(quarter_ok(6).error(), (Error{ErrorKind::InvalidData, "half of 3 is no whole number"}));
  EXPECT_EQ(Status(fail("x")).error().kind, ErrorKind::Failed);

  Result<std::unique_ptr<int>> owned = std::make_unique<int>(3);
  std::unique_ptr<int> taken = *std::move(owned);
  EXPECT_EQ(*taken, 3);
}

using ResultDeathTest = ::testing::Test;

TEST_F(ResultDeathTest, MisuseEndsTheProcessSayingWhat) {
  EXPECT_DEATH((void)ok().error(), "error\\(\\) of a Status that succeeded");
  EXPECT_DEATH((void)half(2).error(), "error\\(\\) of a Result that holds a value");
  EXPECT_DEATH((void)*half(3), "the value of a failed Result \\(invalid data: odd: 3\\)");
  EXPECT_DEATH(Status(fail("gone", ErrorKind::Unavailable)).value(),
               "the value of a failed Status \\(unavailable: gone\\)");
}

}  // namespace
}  // namespace wsp::test
