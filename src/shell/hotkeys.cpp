#include "shell/hotkeys.h"

#include <iterator>

namespace wsp {

std::optional<ParsedKey> parse_key_code(std::string_view code) {
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (code.size() > prefix.size() && code.substr(0, prefix.size()) == prefix) return code.substr(prefix.size());
    return std::nullopt;
  };
  using G = ParsedKey::Group;
  if (auto r = rest("Key"); r && r->size() == 1 && (*r)[0] >= 'A' && (*r)[0] <= 'Z') return ParsedKey{G::Letter, (*r)[0] - 'A'};
  if (auto r = rest("Digit"); r && r->size() == 1 && (*r)[0] >= '0' && (*r)[0] <= '9') return ParsedKey{G::Digit, (*r)[0] - '0'};
  if (auto r = rest("Numpad"); r && r->size() == 1 && (*r)[0] >= '0' && (*r)[0] <= '9') {
    return ParsedKey{G::Numpad, (*r)[0] - '0'};
  }
  if (auto r = rest("F"); r && r->size() <= 2 && (*r)[0] != '0') {
    int n = 0;
    for (char c : *r) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return ParsedKey{G::Function, n};
    return std::nullopt;
  }
  for (std::size_t i = 0; i < std::size(kNamedKeys); ++i) {
    if (code == kNamedKeys[i]) return ParsedKey{G::Named, static_cast<int>(i)};
  }
  return std::nullopt;
}

Status HotKeys::register_key(const HotKey& key) {
  if (!parse_key_code(key.key)) return fail("unknown key " + key.key, ErrorKind::Refused);
  if (do_registered(key)) return fail("hot key already registered", ErrorKind::Refused);
  return do_register(key);
}

Status HotKeys::unregister_key(const HotKey& key) {
  if (!do_registered(key)) return fail("hot key not registered", ErrorKind::NotFound);
  return do_unregister(key);
}

}  // namespace wsp
