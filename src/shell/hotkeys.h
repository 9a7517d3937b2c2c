#pragma once
// System-wide hot keys. Registration runs on the main thread (the real backend waits for it); presses
// and releases of registered keys reach one handler on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace wsp {

// Modifier bits of a hot key.
enum HotKeyMods : std::uint32_t { kModShift = 1, kModControl = 2, kModAlt = 4, kModSuper = 8 };

struct HotKey {
  std::uint32_t mods = 0;
  std::string key;  // W3C UI Events `code` name, e.g. "KeyC"
  std::uint32_t id = 0;
  bool operator==(const HotKey&) const = default;
};
using HotKeyHandler = std::function<void(const HotKey&, bool pressed)>;

// A key name of the W3C UI Events `code` vocabulary that hot keys may use, taken apart: a letter
// (KeyA … KeyZ, index 0-25), a digit (Digit0 … Digit9), a keypad digit (Numpad0 … Numpad9), a function
// key (F1 … F24, index 1-24) or one of kNamedKeys.
struct ParsedKey {
  enum class Group { Letter, Digit, Numpad, Function, Named };
  Group group = Group::Letter;
  int index = 0;
  bool operator==(const ParsedKey&) const = default;
};
inline constexpr std::string_view kNamedKeys[] = {
    "Space",          "Enter",         "Tab",          "Backspace",   "Delete",       "Insert",
    "Escape",         "Home",          "End",          "PageUp",      "PageDown",     "ArrowUp",
    "ArrowDown",      "ArrowLeft",     "ArrowRight",   "Minus",       "Equal",        "BracketLeft",
    "BracketRight",   "Backslash",     "Semicolon",    "Quote",       "Backquote",    "Comma",
    "Period",         "Slash",         "CapsLock",     "PrintScreen", "ScrollLock",   "Pause",
    "NumLock",        "NumpadAdd",     "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter",    "NumpadEqual",   "ContextMenu",
};
// None for a name outside the vocabulary (compared byte for byte).
std::optional<ParsedKey> parse_key_code(std::string_view code);

class HotKeys {
 public:
  virtual ~HotKeys() = default;

  void set_handler(HotKeyHandler handler) { do_set_handler(std::move(handler)); }
  // Refused for a key name outside the vocabulary and for a combination registered already.
  Status register_key(const HotKey& key);
  // Not found unless the combination is registered.
  Status unregister_key(const HotKey& key);

 private:
  virtual void do_set_handler(HotKeyHandler handler) = 0;
  // Whether the modifiers and key of `key` are registered now.
  virtual bool do_registered(const HotKey& key) = 0;
  virtual Status do_register(const HotKey& key) = 0;
  virtual Status do_unregister(const HotKey& key) = 0;
};

}  // namespace wsp
