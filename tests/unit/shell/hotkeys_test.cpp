#include "shell/hotkeys.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

TEST(KeyNames, TheVocabularyOfHotKeysTakenApart) {
  using G = ParsedKey::Group;
  struct Case {
    const char* code;
    std::optional<ParsedKey> parsed;
  } cases[] = {
      {"KeyA", ParsedKey{G::Letter, 0}},    {"KeyZ", ParsedKey{G::Letter, 25}},  {"Digit7", ParsedKey{G::Digit, 7}},
      {"Numpad0", ParsedKey{G::Numpad, 0}}, {"F1", ParsedKey{G::Function, 1}},   {"F24", ParsedKey{G::Function, 24}},
      {"Space", ParsedKey{G::Named, 0}},    {"ContextMenu", ParsedKey{G::Named, 38}},
      {"F0", std::nullopt},                 {"F25", std::nullopt},               {"F01", std::nullopt},
      {"F", std::nullopt},                  {"Keya", std::nullopt},              {"KeyAB", std::nullopt},
      {"Digit", std::nullopt},              {"space", std::nullopt},             {"", std::nullopt},
      {"NumpadX", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_key_code(c.code), c.parsed) << c.code;
}

}  // namespace
}  // namespace wsp::test
