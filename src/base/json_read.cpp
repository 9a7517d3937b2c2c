#include "base/json_read.h"

#include <locale.h>
#include <stdlib.h>

#include <utility>

namespace wsp {

namespace {

// Builds the value without recursion, as nlohmann's own reader does, and keeps count of the depth.
class Builder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit Builder(std::size_t track_depth) : track_depth_(track_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t&) { return fail_with("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Json* top = stack_.back();
    if (top->contains(k) && stack_.size() - 1 <= track_depth_) repeated_.push_back({path_, k});
    key_ = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // "[json.exception.parse_error.101] parse error at ..." without the library's tag.
    std::string what = e.what();
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return fail_with(std::move(what));
  }

  Result<JsonDocument> finish(bool parsed) {
    if (!parsed || !error_.empty()) {
      return fail(error_.empty() ? std::string("parse error: malformed JSON") : error_, ErrorKind::InvalidData);
    }
    return JsonDocument{std::move(root_), std::move(repeated_)};
  }

 private:
  bool fail_with(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  // Places a value where the reader is and returns it; containers stay on the stack until they close.
  Json* place(Json v, std::string* token) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json* top = stack_.back();
    if (top->is_array()) {
      if (token) *token = std::to_string(top->size());
      top->push_back(std::move(v));
      return &top->back();
    }
    if (token) *token = key_;
    Json& slot = (*top)[key_];
    slot = std::move(v);
    return &slot;
  }

  bool put(Json v) {
    place(std::move(v), nullptr);
    return true;
  }

  bool open(Json container) {
    if (stack_.size() >= kJsonMaxDepth) {
      return fail_with("JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels");
    }
    std::string token;
    Json* at = place(std::move(container), stack_.empty() ? nullptr : &token);
    if (!stack_.empty() && stack_.size() <= track_depth_) path_.push_back(std::move(token));
    stack_.push_back(at);
    return true;
  }

  bool close() {
    stack_.pop_back();
    if (!stack_.empty() && stack_.size() <= track_depth_) path_.pop_back();
    return true;
  }

  std::size_t track_depth_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::string> path_;  // tokens of the open containers below the top, while tracked
  std::string key_;
  std::vector<JsonRepeatedKey> repeated_;
  std::string error_;
};

}  // namespace

Result<JsonDocument> read_json_document(std::string_view text, std::size_t track_depth) {
  // nlohmann's reader takes a NUL byte for the end of its input and would pass over what follows.
  if (auto at = text.find('\0'); at != std::string_view::npos) {
    return fail("parse error at byte " + std::to_string(at + 1) + ": a NUL byte, which JSON text never holds",
                ErrorKind::InvalidData);
  }
  Builder b(track_depth);
  bool parsed = Json::sax_parse(text.begin(), text.end(), &b, nlohmann::detail::input_format_t::json, true);
  return b.finish(parsed);
}

Result<Json> read_json(std::string_view text) {
  auto doc = read_json_document(text);
  if (!doc) return fail(doc.error());
  return std::move(doc->value);
}

double c_locale_number(const std::string& text) {
  static const locale_t c_numeric = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return ::strtod_l(text.c_str(), nullptr, c_numeric);
}

}  // namespace wsp
