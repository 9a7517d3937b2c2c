#include "shortcuts/bindings.h"

#include <optional>

#include "base/json.h"
#include "base/utf8.h"
#include "shell/accelerator.h"
#include "shortcuts/actions.h"

namespace wsp::shortcuts {

namespace {

bool is_function_key(const std::string& k) {
  if (k.size() < 2 || k.size() > 3 || k[0] != 'F' || k[1] == '0') return false;
  int n = 0;
  for (std::size_t i = 1; i < k.size(); ++i) {
    if (k[i] < '0' || k[i] > '9') return false;
    n = n * 10 + (k[i] - '0');
  }
  return n >= 1 && n <= 24;
}

// Keys that need Control, Alt or Super held; Shift alone would take them from typing.
bool is_ordinary_key(const std::string& k) {
  if (k.rfind("Key", 0) == 0 || k.rfind("Digit", 0) == 0) return true;
  for (const char* name : {"Tab", "End", "Home", "Space", "Enter", "Delete", "PageUp", "PageDown", "ArrowUp",
                           "ArrowDown", "ArrowLeft", "ArrowRight", "Backspace"}) {
    if (k == name) return true;
  }
  return false;
}

bool key_rule_allows(const HotKey& key) {
  if (is_function_key(key.key)) return true;
  return is_ordinary_key(key.key) && (key.mods & (kModControl | kModAlt | kModSuper)) != 0;
}

Unexpected refuse(std::string message) { return fail(std::move(message), ErrorKind::InvalidData); }

// Takes exactly one object whose values are all strings; anything else stops the parse at once, so
// neither depth nor size of other values costs anything.
class ObjectOfStrings : public nlohmann::json_sax<Json> {
 public:
  BindingMap map;

  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool start_object(std::size_t) override {
    if (opened_) return false;
    opened_ = true;
    return true;
  }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool string(string_t& v) override {
    if (!key_) return false;
    map[*key_] = v;  // a repeated key: the last value wins
    key_.reset();
    return true;
  }
  bool end_object() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool opened_ = false;
  std::optional<std::string> key_;
};

}  // namespace

Status validate_shortcut_bindings(const BindingMap& bindings) {
  if (bindings.size() != std::size(SHORTCUT_ACTIONS)) return refuse("快捷键配置不完整");
  for (const auto& a : SHORTCUT_ACTIONS) {
    if (!bindings.count(a.id)) return refuse("快捷键配置不完整");
  }
  std::vector<std::uint32_t> earlier;
  for (const auto& a : SHORTCUT_ACTIONS) {
    const std::string& text = bindings.at(a.id);
    if (text.empty()) continue;
    auto key = parse_accelerator(text);
    if (!key) return refuse(std::string(a.label) + "：不支持此按键");
    if (!key_rule_allows(*key)) return refuse(std::string(a.label) + "：请使用 Ctrl、Alt 或 Super 等修饰键加普通按键，或 F1–F24");
    for (std::uint32_t id : earlier) {
      if (id == key->id) return refuse(std::string(a.label) + "：与其他操作的快捷键重复");
    }
    earlier.push_back(key->id);
  }
  return ok();
}

SavedBindings read_saved_bindings(std::string_view bytes) {
  if (!valid_utf8(bytes)) return {};
  // nlohmann's reader would pass over a byte-order mark, which is no white space.
  if (bytes.substr(0, 3) == "\xef\xbb\xbf") return {SavedBindings::Kind::Invalid, {}};
  // Nor a NUL byte, which it takes for the end of its input.
  if (bytes.find('\0') != std::string_view::npos) return {SavedBindings::Kind::Invalid, {}};
  ObjectOfStrings sax;
  bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!parsed || !validate_shortcut_bindings(sax.map)) return {SavedBindings::Kind::Invalid, {}};
  return {SavedBindings::Kind::Valid, std::move(sax.map)};
}

std::string write_binding_map_pretty(const BindingMap& bindings) {
  Json object = Json::object();
  for (const auto& [id, text] : bindings) object[id] = text;
  // std::map and nlohmann's objects both order keys byte-wise; dump(2) puts no line break at the end.
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace wsp::shortcuts
