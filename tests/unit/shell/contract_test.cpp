// The seam's contract on the fake shell; tests/e2e runs the same table on the GTK shell.
#include "contract/shell_contract.h"

#include <gtest/gtest.h>

#include <cctype>

#include "shell/fake/fake_shell.h"

namespace wsp::test {
namespace {

class ShellContract : public ::testing::TestWithParam<contract::Case> {};

TEST_P(ShellContract, HoldsOnTheFake) {
  FakeShell shell;
  contract::Checks checks;
  GetParam().run(shell, checks);
  EXPECT_EQ(checks.failures(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellContract, ::testing::ValuesIn(contract::cases()),
                         [](const ::testing::TestParamInfo<contract::Case>& param) {
                           std::string name;
                           for (char ch : std::string(param.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

}  // namespace
}  // namespace wsp::test
