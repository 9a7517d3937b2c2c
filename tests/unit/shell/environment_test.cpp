#include "shell/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace wsp::test {
namespace {

std::optional<std::string> getenv_text(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ChildEnvironment, WhatTheProgramSetsForItselfStaysInItsOwnEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> users;  // as the program was started
    std::vector<std::pair<const char*, bool>> sets;  // value, replace
    std::optional<std::string> own;    // what this process holds afterwards
  } cases[] = {
      {"WSP_TEST_ENV_UNSET", std::nullopt, {{"ours", false}}, "ours"},
      {"WSP_TEST_ENV_REPLACED", "mine", {{"ours", true}}, "ours"},
      {"WSP_TEST_ENV_KEPT", "mine", {{"ours", false}}, "mine"},
      {"WSP_TEST_ENV_TWICE", std::nullopt, {{"ours", true}, {"again", true}}, "again"},
      {"WSP_TEST_ENV_TWICE_REPLACED", "mine", {{"ours", true}, {"again", true}}, "again"},
      {"WSP_TEST_ENV_EMPTY", "", {{"ours", true}}, "ours"},
  };
  for (const auto& c : cases) {
    if (c.users) {
      ::setenv(c.name, c.users->c_str(), 1);
    } else {
      ::unsetenv(c.name);
    }
    for (const auto& [value, replace] : c.sets) set_own_variable(c.name, value, replace);
    EXPECT_EQ(getenv_text(c.name), c.own) << c.name;
  }
  ::setenv("WSP_TEST_ENV_LATER", "set later by someone else", 1);

  ChildEnvironment env;
  std::multimap<std::string, std::string> given;
  std::size_t n = 0;
  for (char** e = env.envp(); *e; ++e, ++n) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    ASSERT_NE(eq, std::string::npos) << entry;
    given.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  EXPECT_EQ(n, env.entries().size());
  for (const auto& c : cases) {
    auto [from, to] = given.equal_range(c.name);
    std::vector<std::string> values;
    for (auto it = from; it != to; ++it) values.push_back(it->second);
    EXPECT_EQ(values, c.users ? std::vector<std::string>{*c.users} : std::vector<std::string>{}) << c.name;
  }
  // The rest as this process has it now.
  for (const char* other : {"PATH", "WSP_TEST_ENV_LATER"}) {
    ASSERT_TRUE(getenv_text(other)) << other;
    EXPECT_EQ(given.count(other), 1u) << other;
    EXPECT_EQ(given.find(other)->second, *getenv_text(other)) << other;
  }

  // The variables that differ, with the values a launch context puts back.
  std::map<std::string, std::optional<std::string>> own;
  for (const auto& v : own_variables()) own[v.name] = v.value;
  for (const auto& c : cases) {
    bool changed = c.own != c.users;
    ASSERT_EQ(own.count(c.name), changed ? 1u : 0u) << c.name;
    if (changed) {
      EXPECT_EQ(own[c.name], c.users) << c.name;
    }
  }
}

}  // namespace
}  // namespace wsp::test
