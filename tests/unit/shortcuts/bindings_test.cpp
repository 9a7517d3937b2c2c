#include "shortcuts/bindings.h"

#include <gtest/gtest.h>

#include "shortcuts/actions.h"

namespace wsp::test {
namespace {

using shortcuts::BindingMap;
using shortcuts::SavedBindings;

const std::string kKeyRule = "：请使用 Ctrl、Alt 或 Super 等修饰键加普通按键，或 F1–F24";

BindingMap with(std::initializer_list<std::pair<const char*, const char*>> changes) {
  BindingMap m = shortcuts::default_shortcut_bindings();
  for (const auto& [id, text] : changes) m[id] = text;
  return m;
}

std::string message(const Status& st) { return st ? "" : st.error().message; }

TEST(ValidateBindings, TheKeyRuleOnEveryAction) {
  struct Case {
    const char* text;
    bool allowed;
  } cases[] = {
      {"Shift+KeyA", false},     {"F5", true},           {"Shift+F24", true},      {"Alt+F25", false},
      {"Ctrl+Escape", false},    {"Super+Numpad1", false}, {"Ctrl+Alt+Digit7", true}, {"KeyA", false},
      {"Ctrl+Shift+KeyK", true}, {"Super+Space", true},  {"Alt+Backspace", true},  {"Shift+Tab", false},
      {"Alt+Minus", false},      {"Ctrl+Pause", false}, {"F1", true},      {"Super+Insert", false},
  };
  for (const auto& c : cases) {
    // cycle is checked first; precision third, so earlier actions keep their (valid) defaults.
    EXPECT_EQ(message(shortcuts::validate_shortcut_bindings(with({{"precision", c.text}}))),
              c.allowed ? "" : "精准模式" + kKeyRule)
        << c.text;
  }
}

TEST(ValidateBindings, CompletenessParsingAndDuplicatesNameTheRightAction) {
  struct Case {
    BindingMap map;
    std::string message;
  } cases[] = {
      {shortcuts::default_shortcut_bindings(), ""},
      {with({{"cycle", ""}, {"toggle_enabled", ""}, {"precision", ""}, {"hide_real", ""}, {"spotlight", ""}, {"sel_hi", ""}}), ""},
      {BindingMap{}, "快捷键配置不完整"},
      {[] {
         auto m = shortcuts::default_shortcut_bindings();
         m.erase("sel_hi");
         return m;
       }(),
       "快捷键配置不完整"},
      {with({{"quit", "F2"}}), "快捷键配置不完整"},
      {[] {
         auto m = shortcuts::default_shortcut_bindings();
         m.erase("sel_hi");
         m["sel"] = "F3";
         return m;
       }(),
       "快捷键配置不完整"},
      {with({{"hide_real", "Alt+Hyper+KeyH"}}), "隐藏真实光标：不支持此按键"},
      // The later action in table order is the one named, whatever the spelling of the earlier one.
      {with({{"cycle", "Alt+Super+KeyC"}, {"spotlight", "Super+Alt+KeyC"}}), "演示模式：与其他操作的快捷键重复"},
      {with({{"toggle_enabled", "option+command+keyc"}}), "暂停 / 恢复特效：与其他操作的快捷键重复"},
      // Unbound actions take no part; the first failure in table order wins.
      {with({{"cycle", ""}, {"spotlight", ""}, {"sel_hi", ""}}), ""},
      {with({{"precision", "Shift+KeyA"}, {"toggle_enabled", "Bad"}}), "暂停 / 恢复特效：不支持此按键"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message(shortcuts::validate_shortcut_bindings(c.map)), c.message) << testing::PrintToString(c.map);
  }
}

const std::string kDefaultsPretty =
    "{\n"
    "  \"cycle\": \"Alt+Super+KeyC\",\n"
    "  \"hide_real\": \"Alt+Super+KeyH\",\n"
    "  \"precision\": \"Alt+Super+KeyF\",\n"
    "  \"sel_hi\": \"Alt+Super+KeyD\",\n"
    "  \"spotlight\": \"Alt+Super+KeyS\",\n"
    "  \"toggle_enabled\": \"Alt+Super+KeyX\"\n"
    "}";

TEST(SavedBindings, PrettyTextInKeyOrderWithStandardEscapesAndNoFinalBreak) {
  EXPECT_EQ(shortcuts::write_binding_map_pretty(shortcuts::default_shortcut_bindings()), kDefaultsPretty);
  EXPECT_EQ(shortcuts::write_binding_map_pretty({{"b", ""}, {"a\"\\\n", "é"}}),
            "{\n  \"a\\\"\\\\\\n\": \"é\",\n  \"b\": \"\"\n}");
}

TEST(SavedBindings, WhatTheBytesOfTheFileHold) {
  using K = SavedBindings::Kind;
  std::string valid_tail = kDefaultsPretty.substr(1);  // after the opening brace
  struct Case {
    std::string bytes;
    K kind;
  } cases[] = {
      {kDefaultsPretty, K::Valid},
      {" \n\t" + kDefaultsPretty + "\r\n ", K::Valid},
      {"{\"cycle\":\"F9\"," + valid_tail, K::Valid},  // a repeated key: the last value wins
      {"{}", K::Invalid},
      {"", K::Invalid},
      {"  \n", K::Invalid},
      {"[]", K::Invalid},
      {"\"text\"", K::Invalid},
      {"{\"extra\":\"F2\"," + valid_tail, K::Invalid},  // seven keys
      {"{\"cycle\":\"Alt+Super+KeyC\"}", K::Invalid},
      {"{\"cycle\":1," + valid_tail, K::Invalid},
      {"{\"cycle\":{}," + valid_tail, K::Invalid},
      {"{\"cycle\":null," + valid_tail, K::Invalid},
      {kDefaultsPretty + "x", K::Invalid},
      {kDefaultsPretty + "{}", K::Invalid},
      {kDefaultsPretty.substr(0, kDefaultsPretty.size() - 1), K::Invalid},
      {"{\"cycle\":\"Alt+Super+KeyC\",\"hide_real\":\"Shift+KeyA\"," + valid_tail.substr(valid_tail.find("\"precision\"")),
       K::Invalid},
      {std::string("{\"cycle\":\"\xff\"}"), K::NotText},
      {std::string("\xef\xbb\xbf") + kDefaultsPretty, K::Invalid},  // a byte-order mark is no white space
      {kDefaultsPretty + std::string("\0x", 2), K::Invalid},         // the reader would stop at the NUL
      {std::string("{\"cycle\":\"\xed\xa0\x80\"}"), K::NotText},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    SavedBindings saved = shortcuts::read_saved_bindings(c.bytes);
    EXPECT_EQ(saved.kind, c.kind) << testing::PrintToString(c.bytes);
    if (saved.kind != K::Valid) {
      EXPECT_TRUE(saved.bindings.empty()) << testing::PrintToString(c.bytes);
    }
  }
  auto first = shortcuts::read_saved_bindings("{\"cycle\":\"F9\"," + valid_tail);
  EXPECT_EQ(first.bindings, shortcuts::default_shortcut_bindings());
  auto last = shortcuts::read_saved_bindings(kDefaultsPretty.substr(0, kDefaultsPretty.size() - 2) + ",\"cycle\":\"F9\"}");
  EXPECT_EQ(last.bindings.at("cycle"), "F9");
  auto ok = shortcuts::read_saved_bindings(" " + kDefaultsPretty);
  EXPECT_EQ(ok.bindings, shortcuts::default_shortcut_bindings());
}

}  // namespace
}  // namespace wsp::test
