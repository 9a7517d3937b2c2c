#include "shell/accelerator.h"

#include <optional>
#include <string>

namespace wsp {

namespace {

// Function keys past F24 exist (X has keysyms up to F35) and must parse, so that the rule that refuses
// them can say so; the hot keys' vocabulary stops at F24.
constexpr int kLastFunctionKey = 35;

// ASCII only, whatever the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool istarts(std::string_view s, std::string_view prefix) {
  return s.size() > prefix.size() && iequal(s.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct Modifier {
  std::string_view name;
  std::uint32_t bit;
};
constexpr Modifier kModifiers[] = {
    {"Ctrl", kModControl},         {"Control", kModControl},       {"Alt", kModAlt},
    {"Option", kModAlt},           {"Shift", kModShift},           {"Super", kModSuper},
    {"Cmd", kModSuper},            {"Command", kModSuper},         {"CmdOrCtrl", kModControl},
    {"CommandOrControl", kModControl}, {"CmdOrControl", kModControl}, {"CommandOrCtrl", kModControl},
};

// The name in its canonical spelling, when it has one.
std::optional<std::string> canonical_name(std::string_view token) {
  for (std::string_view prefix : {"Key", "Digit", "Numpad"}) {
    if (istarts(token, prefix) && token.size() == prefix.size() + 1) return std::string(prefix) + upper(token.back());
  }
  if (token.size() >= 2 && upper(token[0]) == 'F') return "F" + std::string(token.substr(1));
  for (std::string_view name : kNamedKeys) {
    if (iequal(token, name)) return std::string(name);
  }
  return std::nullopt;
}

std::optional<ParsedKey> parse_any_key(const std::string& name) {
  if (auto k = parse_key_code(name)) return k;
  // F25 … F35, written without a leading zero.
  if (name.size() == 3 && name[0] == 'F' && name[1] >= '2' && name[1] <= '3' && name[2] >= '0' && name[2] <= '9') {
    int n = (name[1] - '0') * 10 + (name[2] - '0');
    if (n <= kLastFunctionKey) return ParsedKey{ParsedKey::Group::Function, n};
  }
  return std::nullopt;
}

// Unique per key and below 1 << 16, so that the modifiers fit above it.
std::uint32_t ordinal(const ParsedKey& k) {
  return (static_cast<std::uint32_t>(k.group) + 1) << 8 | static_cast<std::uint32_t>(k.index);
}

Unexpected refuse(std::string why) { return fail(std::move(why), ErrorKind::InvalidData); }

}  // namespace

Result<HotKey> parse_accelerator(std::string_view text) {
  std::uint32_t mods = 0;
  std::optional<std::string> key;
  std::optional<ParsedKey> parsed;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view token = trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (token.empty()) return refuse("empty token in accelerator \"" + std::string(text) + "\"");
    if (key) return refuse("nothing may follow the key in \"" + std::string(text) + "\"");
    bool is_modifier = false;
    for (const auto& m : kModifiers) {
      if (iequal(token, m.name)) {
        mods |= m.bit;
        is_modifier = true;
        break;
      }
    }
    if (!is_modifier) {
      key = canonical_name(token);
      if (key) parsed = parse_any_key(*key);
      if (!parsed) return refuse("unknown key \"" + std::string(token) + "\"");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return refuse("no key in accelerator \"" + std::string(text) + "\"");
  return HotKey{mods, *key, (mods << 16) | ordinal(*parsed)};
}

}  // namespace wsp
