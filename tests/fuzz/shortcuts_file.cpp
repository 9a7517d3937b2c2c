// shortcuts.json: whatever the bytes, the reader tells text that is no set of bindings from bytes that are
// no text, and agrees with a general JSON reader on which sets are valid. A valid set written back in the
// pretty form reads as the same set and writes the same bytes again.
#include "base/json.h"
#include "base/utf8.h"
#include "general_json.h"
#include "property.h"
#include "shortcuts/bindings.h"

using namespace wsp;
using wsp::fuzz::printable;
using Kind = shortcuts::SavedBindings::Kind;

namespace {

// The bindings a general reader finds: one object whose values are all texts, a repeated key keeping its
// last value; none for anything else.
std::optional<shortcuts::BindingMap> general_reading(std::string_view text) {
  if (text.substr(0, 3) == "\xef\xbb\xbf") return std::nullopt;
  Json j = wsp::fuzz::general_json(text);
  if (!j.is_object()) return std::nullopt;
  shortcuts::BindingMap map;
  for (const auto& [k, v] : j.items()) {
    if (!v.is_string()) return std::nullopt;
    map[k] = v.get<std::string>();
  }
  return map;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = wsp::fuzz::as_text(data, size);
  auto saved = shortcuts::read_saved_bindings(bytes);
  WSP_PROPERTY((saved.kind == Kind::NotText) == !valid_utf8(bytes), printable(bytes));
  if (saved.kind == Kind::NotText) return 0;

  auto general = general_reading(bytes);
  bool valid_by_general = general && shortcuts::validate_shortcut_bindings(*general).has_value();
  WSP_PROPERTY((saved.kind == Kind::Valid) == valid_by_general, printable(bytes));
  if (saved.kind != Kind::Valid) {
    WSP_PROPERTY(saved.bindings.empty(), printable(bytes));
    return 0;
  }
  WSP_PROPERTY(saved.bindings == *general, printable(bytes));

  std::string written = shortcuts::write_binding_map_pretty(saved.bindings);
  auto again = shortcuts::read_saved_bindings(written);
  WSP_PROPERTY(again.kind == Kind::Valid && again.bindings == saved.bindings, printable(written));
  WSP_PROPERTY(shortcuts::write_binding_map_pretty(again.bindings) == written, printable(written));
  return 0;
}
