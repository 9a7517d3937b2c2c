#include "app/settings_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>
#include <variant>

#include "app/settings_window.h"
#include "base/atomic_save.h"
#include "base/file_read.h"
#include "base/json_read.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "skins/catalog.h"

namespace wsp {

Guarded<Settings>& settings_state(App& app) { return app.settings; }

// ---------------------------------------------------------------------------------------------------------
// Reading. A strict JSON reader that knows where it is, so every message names a line and a column.

namespace {

// settings.json is a few hundred bytes; a file far larger is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

class SettingsReader {
 public:
  explicit SettingsReader(std::string_view t) : t_(t) {}

  Result<Settings> read() {
    Settings s = default_settings();
    skip_ws();
    if (at_end()) return fail_at("EOF while parsing a value");
    char c = t_[i_];
    Status st = ok();
    if (c == '{') {
      st = read_object(s);
    } else if (c == '[') {
      st = read_array(s);
    } else {
      std::string d = describe_value_here();
      return fail_at("invalid type: " + d + ", expected struct Settings", true);
    }
    if (!st) return wsp::fail(st.error());
    skip_ws();
    if (!at_end()) return fail_at("trailing characters");
    return s;
  }

 private:
  static constexpr std::size_t kFields = std::size(kSettingsFields);

  // Counts the arrays and objects open around the reader; refuses one more beyond the limit.
  class Nesting {
   public:
    explicit Nesting(SettingsReader& r) : r_(r) { ok_ = ++r_.depth_ <= kJsonMaxDepth; }
    ~Nesting() { --r_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool ok() const { return ok_; }

   private:
    SettingsReader& r_;
    bool ok_;
  };
  bool too_deep() { return set_err("nested deeper than " + std::to_string(kJsonMaxDepth)); }

  bool at_end() const { return i_ >= t_.size(); }
  void advance() {
    if (t_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }
  void skip_ws() {
    while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) advance();
  }
  // Columns count from 1 at the character in question; at the end of the text, or right after a value of
  // the wrong type, the column of the last character read.
  std::string where(bool after_value = false) const {
    int col = (at_end() || after_value) ? col_ : col_ + 1;
    return " at line " + std::to_string(line_) + " column " + std::to_string(col);
  }
  Unexpected fail_at(const std::string& what, bool after_value = false) const {
    return wsp::fail(what + where(after_value), ErrorKind::InvalidData);
  }

  // Names the value starting here for a type error; the position moves past it.
  std::string describe_value_here() {
    Json v;
    if (!parse_any(&v)) return "invalid value";
    return describe(v);
  }

  static std::string describe(const Json& v) {
    if (v.is_string()) return "string " + v.dump();
    if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    if (v.is_number_integer() || v.is_number_unsigned()) return "integer `" + v.dump() + "`";
    if (v.is_number()) return "floating point `" + v.dump() + "`";
    if (v.is_null()) return "null";
    if (v.is_array()) return "sequence";
    return "map";
  }

  // Parses any JSON value here into *out (or just skips it when out is null). On failure err_ is set.
  bool parse_any(Json* out) {
    skip_ws();
    if (at_end()) return set_err("EOF while parsing a value");
    char c = t_[i_];
    if (c == '{') {
      Nesting nesting(*this);
      if (!nesting.ok()) return too_deep();
      advance();
      Json obj = Json::object();
      skip_ws();
      if (!at_end() && t_[i_] == '}') {
        advance();
        if (out) *out = obj;
        return true;
      }
      for (;;) {
        skip_ws();
        if (at_end()) return set_err("EOF while parsing an object");
        if (t_[i_] != '"') return set_err("key must be a string");
        std::string key;
        if (!parse_string(&key)) return false;
        skip_ws();
        if (at_end()) return set_err("EOF while parsing an object");
        if (t_[i_] != ':') return set_err("expected `:`");
        advance();
        Json v;
        if (!parse_any(out ? &v : nullptr)) return false;
        if (out) obj[key] = std::move(v);
        skip_ws();
        if (at_end()) return set_err("EOF while parsing an object");
        if (t_[i_] == ',') {
          advance();
          continue;
        }
        if (t_[i_] == '}') {
          advance();
          break;
        }
        return set_err("expected `,` or `}`");
      }
      if (out) *out = std::move(obj);
      return true;
    }
    if (c == '[') {
      Nesting nesting(*this);
      if (!nesting.ok()) return too_deep();
      advance();
      Json arr = Json::array();
      skip_ws();
      if (!at_end() && t_[i_] == ']') {
        advance();
        if (out) *out = arr;
        return true;
      }
      for (;;) {
        Json v;
        if (!parse_any(out ? &v : nullptr)) return false;
        if (out) arr.push_back(std::move(v));
        skip_ws();
        if (at_end()) return set_err("EOF while parsing a list");
        if (t_[i_] == ',') {
          advance();
          continue;
        }
        if (t_[i_] == ']') {
          advance();
          break;
        }
        return set_err("expected `,` or `]`");
      }
      if (out) *out = std::move(arr);
      return true;
    }
    if (c == '"') {
      std::string s;
      if (!parse_string(&s)) return false;
      if (out) *out = std::move(s);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
    for (const char* word : {"true", "false", "null"}) {
      std::size_t n = std::strlen(word);
      if (t_.substr(i_, n) == word) {
        for (std::size_t k = 0; k < n; ++k) advance();
        if (out) {
          if (word[0] == 't') *out = true;
          else if (word[0] == 'f') *out = false;
          else *out = nullptr;
        }
        return true;
      }
    }
    return set_err("expected value");
  }

  bool parse_number(Json* out) {
    std::size_t start = i_;
    bool is_float = false;
    if (t_[i_] == '-') advance();
    if (at_end()) return set_err("EOF while parsing a value");
    if (t_[i_] == '0') {
      advance();
    } else if (t_[i_] >= '1' && t_[i_] <= '9') {
      while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') advance();
    } else {
      return set_err("invalid number");
    }
    if (!at_end() && t_[i_] == '.') {
      is_float = true;
      advance();
      if (at_end() || t_[i_] < '0' || t_[i_] > '9') return set_err("invalid number");
      while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') advance();
    }
    if (!at_end() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (t_[i_] == '+' || t_[i_] == '-')) advance();
      if (at_end() || t_[i_] < '0' || t_[i_] > '9') return set_err("invalid number");
      while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') advance();
    }
    std::string text(t_.substr(start, i_ - start));
    if (out) {
      if (!is_float) {
        long long v = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (ec == std::errc() && end == text.data() + text.size()) {
          *out = v;
          return true;
        }
      }
      double d = c_locale_number(text);
      if (!std::isfinite(d)) return set_err("number out of range");
      *out = d;
    }
    return true;
  }

  bool parse_string(std::string* out) {
    advance();  // opening quote
    std::string s;
    for (;;) {
      if (at_end()) return set_err("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        advance();
        break;
      }
      if (c < 0x20) return set_err("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        advance();
        if (at_end()) return set_err("EOF while parsing a string");
        char e = t_[i_];
        advance();
        switch (e) {
          case '"': s += '"'; break;
          case '\\': s += '\\'; break;
          case '/': s += '/'; break;
          case 'b': s += '\b'; break;
          case 'f': s += '\f'; break;
          case 'n': s += '\n'; break;
          case 'r': s += '\r'; break;
          case 't': s += '\t'; break;
          case 'u': {
            unsigned cp = 0;
            if (!hex4(&cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (t_.substr(i_, 2) != "\\u") return set_err("unexpected end of hex escape");
              advance();
              advance();
              unsigned lo = 0;
              if (!hex4(&lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return set_err("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
              return set_err("lone trailing surrogate in hex escape");
            }
            append_utf8(s, cp);
            break;
          }
          default:
            return set_err("invalid escape");
        }
        continue;
      }
      s += static_cast<char>(c);
      advance();
    }
    if (out) *out = std::move(s);
    return true;
  }

  bool hex4(unsigned* cp) {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return set_err("EOF while parsing a string");
      char h = t_[i_];
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return set_err("invalid escape");
      v = v * 16 + static_cast<unsigned>(d);
      advance();
    }
    *cp = v;
    return true;
  }

  static void append_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool set_err(const std::string& what) {
    if (!err_) err_ = what + where();
    return false;
  }

  // One member's value into its field; a type error fails.
  Status read_field(Settings& s, const SettingsField& field) {
    skip_ws();
    if (at_end()) return fail_at("EOF while parsing a value");
    Json v;
    if (!parse_any(&v)) return wsp::fail(*err_, ErrorKind::InvalidData);
    auto wrong = [&](const char* expected) {
      return fail_at("invalid type: " + describe(v) + ", expected " + expected, true);
    };
    return std::visit(
        [&](auto member) -> Status {
          using T = std::remove_reference_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, double>) {
            if (!v.is_number()) return wrong("f64");
          } else if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) return wrong("a string");
          } else {
            if (!v.is_boolean()) return wrong("a boolean");
          }
          s.*member = v.get<T>();
          return ok();
        },
        field.member);
  }

  Status read_object(Settings& s) {
    Nesting nesting(*this);
    advance();
    bool seen[kFields] = {};
    skip_ws();
    if (!at_end() && t_[i_] == '}') {
      advance();
      return ok();
    }
    for (;;) {
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing an object");
      if (t_[i_] != '"') return fail_at("key must be a string");
      std::string key;
      if (!parse_string(&key)) return wsp::fail(*err_, ErrorKind::InvalidData);
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing an object");
      if (t_[i_] != ':') return fail_at("expected `:`");
      advance();
      std::size_t field = kFields;
      for (std::size_t k = 0; k < kFields; ++k) {
        if (key == kSettingsFields[k].key) field = k;
      }
      if (field == kFields) {
        if (!parse_any(nullptr)) return wsp::fail(*err_, ErrorKind::InvalidData);
      } else {
        if (seen[field]) return fail_at(std::string("duplicate field `") + kSettingsFields[field].key + "`");
        seen[field] = true;
        if (auto st = read_field(s, kSettingsFields[field]); !st) return st;
      }
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing an object");
      if (t_[i_] == ',') {
        advance();
        continue;
      }
      if (t_[i_] == '}') {
        advance();
        return ok();
      }
      return fail_at("expected `,` or `}`");
    }
  }

  Status read_array(Settings& s) {
    Nesting nesting(*this);
    advance();
    skip_ws();
    if (!at_end() && t_[i_] == ']') {
      advance();
      return ok();
    }
    for (std::size_t n = 0;; ++n) {
      if (n >= kFields) {
        return fail_at("invalid length " + std::to_string(kFields + 1) + ", expected struct Settings with " +
                       std::to_string(kFields) + " elements");
      }
      if (auto st = read_field(s, kSettingsFields[n]); !st) return st;
      skip_ws();
      if (at_end()) return fail_at("EOF while parsing a list");
      if (t_[i_] == ',') {
        advance();
        continue;
      }
      if (t_[i_] == ']') {
        advance();
        return ok();
      }
      return fail_at("expected `,` or `]`");
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  int line_ = 1;
  int col_ = 0;
  std::size_t depth_ = 0;
  std::optional<std::string> err_;
};

}  // namespace

namespace {

// Shortest text that reads back as the same f64, always with a fraction or an exponent.
Result<std::string> encode_f64(double v) {
  if (!std::isfinite(v)) {
    return fail(std::string("float must be finite, got ") + (std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf"),
                ErrorKind::InvalidData);
  }
  return Json(v).dump();
}

}  // namespace

Result<Settings> parse_settings_text(std::string_view text) {
  auto r = SettingsReader(text).read();
  if (!r) return fail("设置文件无法读取：" + r.error().message, ErrorKind::InvalidData);
  // A hand-edited follow factor or size outside what the settings page offers would fling the cursor
  // about or make it vanish; the file keeps its values until the next change is saved.
  r->lerp = std::clamp(r->lerp, kLerpRange.lo, kLerpRange.hi);
  r->scale = std::clamp(r->scale, kScaleRange.lo, kScaleRange.hi);
  // A skin saved under another form of its UUID is that skin: skins are known by one key only.
  r->pack = canonical_pack_id(r->pack);
  return r;
}

Result<Settings> read_settings_file(App& app) {
  auto dir = app_config_dir(app);
  if (!dir) return fail(dir.error());
  std::filesystem::path path = *dir / "settings.json";
  auto text = read_regular_file(path, kMaxSettingsBytes);
  if (!text) {
    const Error& e = text.error();
    if (e.kind == ErrorKind::NotFound) return default_settings();
    if (e.message == "not a regular file") return fail("settings.json is not a regular file", ErrorKind::Io);
    if (e.message.rfind("file larger than", 0) == 0) return fail("设置文件无法读取：" + e.message, ErrorKind::InvalidData);
    return fail(e);
  }
  if (!valid_utf8(*text)) return fail("stream did not contain valid UTF-8", ErrorKind::InvalidData);
  return parse_settings_text(*text);
}

Result<std::string> encode_settings(const Settings& s) {
  std::string out = "{";
  for (const auto& field : kSettingsFields) {
    if (out.size() > 1) out += ',';
    out += Json(field.key).dump() + ":";
    Result<std::string> value = std::visit(
        [&](auto member) -> Result<std::string> {
          const auto& v = s.*member;
          using T = std::remove_cv_t<std::remove_reference_t<decltype(v)>>;
          if constexpr (std::is_same_v<T, double>) {
            return encode_f64(v);
          } else if constexpr (std::is_same_v<T, bool>) {
            return std::string(v ? "true" : "false");
          } else {
            try {
              return Json(v).dump();
            } catch (const std::exception& e) {
              return fail(e.what(), ErrorKind::InvalidData);
            }
          }
        },
        field.member);
    if (!value) return value;
    out += *value;
  }
  return out + "}";
}

Status save_settings_file(App& app, const Settings& s) {
  auto dir = app.shell.config_dir();
  if (!dir) return fail("设置目录不可用");
  return write_atomic(*dir / "settings.json", [&] { return encode_settings(s); });
}

void report_operation_error(App& app, const std::string& message) {
  (void)app.shell.emit(EventTarget::any(), "wsp:operation_error", Json(message));
  show_settings_window(app);
}

bool change_settings(App& app, const std::function<void(Settings&)>& change) {
  Settings copy = app.settings.copy();
  change(copy);
  if (auto st = save_settings_file(app, copy); !st) {
    report_operation_error(app, st.error().message);
    return false;
  }
  app.settings.replace(copy);
  return true;
}

}  // namespace wsp
