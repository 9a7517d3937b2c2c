#include "skins/schema.h"

#include <locale.h>
#include <pcre2.h>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/constraint_builder.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <algorithm>
#include <cmath>
#include <set>

#include "base/json_read.h"

namespace wsp::skins {

const std::string_view SKIN_SCHEMA = R"JSON({
  "$schema": "http://json-schema.org/draft-07/schema#",
  "type": "object",
  "additionalProperties": false,
  "required": ["formatVersion", "name", "cursor"],
  "properties": {
    "formatVersion": {"const": 1},
    "name": {"type": "string", "minLength": 1, "maxLength": 64},
    "author": {"type": "string", "maxLength": 64},
    "cursor": {
      "type": "object",
      "additionalProperties": false,
      "required": ["hotspot", "layers"],
      "properties": {
        "size": {"type": "integer", "minimum": 16, "maximum": 128},
        "hotspot": {"type": "array", "minItems": 2, "maxItems": 2,
                    "items": {"type": "number", "minimum": 0, "maximum": 48}},
        "layers": {"type": "array", "minItems": 1, "maxItems": 8, "items": {"$ref": "#/definitions/layer"}}
      }
    },
    "click": {"$ref": "#/definitions/effect"},
    "trail": {
      "type": "object",
      "additionalProperties": false,
      "required": ["asset"],
      "properties": {
        "asset": {"$ref": "#/definitions/asset"},
        "spacing": {"type": "number", "minimum": 4, "maximum": 160},
        "size": {"type": "number", "minimum": 2, "maximum": 64},
        "duration": {"type": "integer", "minimum": 100, "maximum": 3000}
      }
    },
    "companion": {
      "type": "object",
      "additionalProperties": false,
      "required": ["asset"],
      "properties": {
        "asset": {"$ref": "#/definitions/asset"},
        "count": {"type": "integer", "minimum": 1, "maximum": 12},
        "size": {"type": "integer", "minimum": 4, "maximum": 64},
        "radius": {"type": "integer", "minimum": 2, "maximum": 96},
        "period": {"type": "integer", "minimum": 300, "maximum": 10000}
      }
    },
    "selection": {
      "type": "object",
      "additionalProperties": false,
      "required": ["color"],
      "properties": {
        "color": {"type": "string", "pattern": "^#[0-9A-Fa-f]{6}$"},
        "asset": {"$ref": "#/definitions/asset"}
      }
    }
  },
  "definitions": {
    "asset": {"type": "string", "pattern": "^assets/[A-Za-z0-9_-]+\\.(svg|png|webp)$"},
    "layer": {
      "type": "object",
      "additionalProperties": false,
      "required": ["asset"],
      "properties": {
        "asset": {"$ref": "#/definitions/asset"},
        "motion": {"enum": ["still", "float", "sway", "pulse"]},
        "actions": {"type": "array", "maxItems": 12, "items": {"$ref": "#/definitions/action"}},
        "duration": {"type": "integer", "minimum": 150, "maximum": 10000}
      }
    },
    "action": {
      "type": "object",
      "additionalProperties": false,
      "required": ["event", "duration", "frames"],
      "properties": {
        "event": {"enum": ["activate", "idle", "moveStart", "pointerDown", "pointerUp", "click", "dragStart",
                           "dragEnd", "selectionEnter", "selectionLeave"]},
        "duration": {"type": "integer", "minimum": 50, "maximum": 3000},
        "frames": {
          "type": "array",
          "minItems": 2,
          "maxItems": 32,
          "items": {
            "type": "object",
            "additionalProperties": false,
            "required": ["offset"],
            "properties": {
              "offset": {"type": "number", "minimum": 0, "maximum": 1},
              "x": {"type": "number", "minimum": -48, "maximum": 48},
              "y": {"type": "number", "minimum": -48, "maximum": 48},
              "angle": {"type": "number", "minimum": -720, "maximum": 720},
              "scale": {"type": "number", "minimum": 0, "maximum": 4},
              "opacity": {"type": "number", "minimum": 0, "maximum": 1}
            }
          }
        }
      }
    },
    "effect": {
      "type": "object",
      "additionalProperties": false,
      "required": ["asset"],
      "properties": {
        "asset": {"$ref": "#/definitions/asset"},
        "count": {"type": "integer", "minimum": 1, "maximum": 24},
        "size": {"type": "integer", "minimum": 2, "maximum": 64}
      }
    }
  }
})JSON";

namespace {

// The validator's own "pattern" runs std::regex, whose matcher recurses once per character: a long
// enough asset text ends the process with a stack overflow. Patterns are compiled with PCRE2 instead,
// which matches without recursion and within limits; "$" matches only at the very end, as in
// ECMAScript, and the subject's length is its own (NUL bytes included).
constexpr const char* kPatternKeyword = "wspPattern";

class Pattern {
 public:
  static std::shared_ptr<const Pattern> compile(const std::string& expr) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr.data()), expr.size(),
                                   PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
    if (!re) throw std::runtime_error("pattern does not compile: " + expr);
    return std::shared_ptr<const Pattern>(new Pattern(re));
  }
  ~Pattern() { pcre2_code_free(re_); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool matches(const std::string& s) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(re_, nullptr);
    if (!md) return false;
    int rc = pcre2_match(re_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, md, nullptr);
    pcre2_match_data_free(md);
    return rc >= 0;
  }

 private:
  explicit Pattern(pcre2_code* re) : re_(re) {}
  pcre2_code* re_;
};

class PatternConstraint : public valijson::constraints::PolyConstraint {
 public:
  explicit PatternConstraint(std::shared_ptr<const Pattern> p) : p_(std::move(p)) {}

  bool validate(const valijson::adapters::Adapter& target, const std::vector<std::string>& context,
                valijson::ValidationResults* results) const override {
    if (!target.isString()) return true;
    if (p_->matches(target.asString())) return true;
    if (results) results->pushError(context, "Failed to match regex specified by 'pattern' constraint.");
    return false;
  }

 private:
  valijson::constraints::Constraint* cloneInto(void* where) const override { return new (where) PatternConstraint(*this); }
  size_t sizeOf() const override { return sizeof(PatternConstraint); }

  std::shared_ptr<const Pattern> p_;
};

class PatternBuilder : public valijson::ConstraintBuilder {
 public:
  valijson::constraints::Constraint* make(const valijson::adapters::Adapter& value) const override {
    if (!value.isString()) throw std::runtime_error("pattern must be a string");
    return new PatternConstraint(Pattern::compile(value.asString()));
  }
};

// Every "pattern" keyword (a member whose value is a text) moves to the keyword handled above.
void move_patterns(Json& node) {
  std::vector<Json*> todo{&node};
  while (!todo.empty()) {
    Json* n = todo.back();
    todo.pop_back();
    if (n->is_object()) {
      auto it = n->find("pattern");
      if (it != n->end() && it->is_string()) {
        Json expr = *it;
        n->erase(it);
        (*n)[kPatternKeyword] = std::move(expr);
      }
      for (auto& [k, v] : n->items()) todo.push_back(&v);
    } else if (n->is_array()) {
      for (auto& v : *n) todo.push_back(&v);
    }
  }
}

bool whole_in_range(double d) { return d >= -9.2e18 && d <= 9.2e18 && std::trunc(d) == d; }

// What of a definition the validator is given, so that no definition makes it work or hold much more
// than a valid one could: numbers with no fractional part become integers (draft 07 counts them as
// such, the validator only numbers written without one); an array keeps its first max_items + 1
// elements (it is invalid past max_items whatever the rest holds); an object keeps the members that
// the schema names anywhere and the first other one (every object of the schema is closed, so that one
// makes it invalid already). Valid definitions come out unchanged and invalid ones stay invalid; where
// several rules break, the error named first may come from the part kept. The input is at most
// kJsonMaxDepth deep (outside input is read through the bounded reader), so recursion is fine.
Json prune(const Json& v, const std::set<std::string>& names, std::size_t max_items) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    return whole_in_range(d) ? Json(static_cast<long long>(d)) : v;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (std::size_t i = 0; i < v.size() && i <= max_items; ++i) out.push_back(prune(v[i], names, max_items));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    bool other_kept = false;
    for (const auto& [k, child] : v.items()) {
      bool named = names.count(k) > 0;
      if (!named && other_kept) continue;
      other_kept = other_kept || !named;
      out[k] = prune(child, names, max_items);
    }
    return out;
  }
  return v;
}

// The member names of every "properties" and the largest "maxItems" of a schema document.
void schema_shape(const Json& schema, std::set<std::string>& names, std::size_t& max_items) {
  std::vector<const Json*> todo{&schema};
  while (!todo.empty()) {
    const Json* n = todo.back();
    todo.pop_back();
    if (n->is_object()) {
      auto props = n->find("properties");
      if (props != n->end() && props->is_object()) {
        for (const auto& [k, unused] : props->items()) names.insert(k);
      }
      auto mi = n->find("maxItems");
      if (mi != n->end() && mi->is_number_unsigned()) max_items = std::max(max_items, mi->get<std::size_t>());
    }
    if (n->is_structured()) {
      for (const auto& c : *n) todo.push_back(&c);
    }
  }
}

// The validator writes its bounds with printf's "%f": on this thread they come out with a decimal point
// whatever the desktop's locale says (GTK adopts it at start).
class ClassicNumbers {
 public:
  ClassicNumbers() : old_(c_locale() ? uselocale(c_locale()) : nullptr) {}
  ~ClassicNumbers() {
    if (old_) uselocale(old_);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  static locale_t c_locale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
  }
  locale_t old_;
};

// "<root>", "[cursor]", "[0]" … as the validator names the way down.
std::string pointer_of(const std::vector<std::string>& context) {
  std::vector<std::string> tokens;
  for (std::size_t i = 1; i < context.size(); ++i) {
    const std::string& c = context[i];
    tokens.push_back(c.size() >= 2 && c.front() == '[' && c.back() == ']' ? c.substr(1, c.size() - 2) : c);
  }
  return json_pointer(tokens);
}

}  // namespace

struct CompiledSchema::Impl {
  Json document;
  valijson::Schema schema;
  std::set<std::string> names;
  std::size_t max_items = 0;
};

CompiledSchema::CompiledSchema(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompiledSchema::~CompiledSchema() = default;

Status CompiledSchema::check(const Json& definition) const {
  const Json target = prune(definition, impl_->names, impl_->max_items);
  valijson::adapters::NlohmannJsonAdapter adapter(target);
  valijson::ValidationResults results;
  ClassicNumbers numbers;
  try {
    // Stops at the first failure and keeps no errors: a valid definition costs no list of them.
    valijson::Validator quick;
    if (quick.validate(impl_->schema, adapter, nullptr)) return ok();
    valijson::Validator validator;
    validator.validate(impl_->schema, adapter, &results);
  } catch (const std::exception&) {
    return fail("皮肤格式无效", ErrorKind::InvalidData);
  }
  valijson::ValidationResults::Error first;
  if (!results.popError(first)) return fail("皮肤格式无效", ErrorKind::InvalidData);
  return fail(pointer_of(first.context) + " " + first.description, ErrorKind::InvalidData);
}

std::string json_pointer(const std::vector<std::string>& tokens) {
  std::string out;
  for (const auto& t : tokens) {
    out += '/';
    for (char c : t) {
      if (c == '~') {
        out += "~0";
      } else if (c == '/') {
        out += "~1";
      } else {
        out += c;
      }
    }
  }
  return out;
}

Result<std::shared_ptr<const CompiledSchema>> compile_schema_text(std::string_view text) {
  auto doc = read_json(text);
  if (!doc) return fail("皮肤规范无效", ErrorKind::InvalidData);
  auto impl = std::make_unique<CompiledSchema::Impl>();
  impl->document = std::move(*doc);
  move_patterns(impl->document);
  schema_shape(impl->document, impl->names, impl->max_items);
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    parser.addConstraintBuilder(kPatternKeyword, new PatternBuilder);  // the parser deletes it
    valijson::adapters::NlohmannJsonAdapter adapter(impl->document);
    parser.populateSchema(adapter, impl->schema);
  } catch (const std::exception&) {
    return fail("无法加载皮肤规范", ErrorKind::InvalidData);
  }
  return std::make_shared<const CompiledSchema>(std::move(impl));
}

const Result<std::shared_ptr<const CompiledSchema>>& compile_skin_schema() {
  static const Result<std::shared_ptr<const CompiledSchema>> compiled = compile_schema_text(SKIN_SCHEMA);
  return compiled;
}

}  // namespace wsp::skins
