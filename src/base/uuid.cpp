#include "base/uuid.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "base/hex.h"

namespace wsp {

namespace {

std::string describe_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("`") + c + "`";
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", u);
  return buf;
}

Unexpected invalid(const std::string& why) { return fail("invalid UUID: " + why, ErrorKind::InvalidData); }

// The 32 digits, with hyphens exactly after digits 8, 12, 16 and 20 when `hyphenated`. `base` is the
// offset of `s` in the whole text, so positions name the character the user wrote.
Result<Uuid> parse_digits(std::string_view s, bool hyphenated, std::size_t base) {
  Uuid out{};
  std::size_t digit = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool hyphen_here = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_here) {
      if (c != '-') return invalid("expected `-` at position " + std::to_string(base + i + 1) + ", found " + describe_char(c));
      continue;
    }
    int v = hex_digit_value(c);
    if (v < 0) {
      return invalid("invalid character " + describe_char(c) + " at position " + std::to_string(base + i + 1) +
                     ", expected a hexadecimal digit");
    }
    if (digit % 2 == 0) {
      out[digit / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      out[digit / 2] = static_cast<std::uint8_t>(out[digit / 2] | v);
    }
    ++digit;
  }
  return out;
}

bool starts_with_urn(std::string_view s) {
  static constexpr std::string_view kUrn = "urn:uuid:";
  if (s.size() < kUrn.size()) return false;
  for (std::size_t i = 0; i < kUrn.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kUrn[i]) return false;
  }
  return true;
}

}  // namespace

Result<Uuid> parse_uuid(std::string_view text) {
  switch (text.size()) {
    case 32:
      return parse_digits(text, false, 0);
    case 36:
      return parse_digits(text, true, 0);
    case 38:
      if (text.front() != '{' || text.back() != '}') return invalid("a 38-character form must be enclosed in braces");
      return parse_digits(text.substr(1, 36), true, 1);
    case 45:
      if (!starts_with_urn(text)) return invalid("a 45-character form must begin with `urn:uuid:`");
      return parse_digits(text.substr(9), true, 9);
    default:
      return invalid("expected 32, 36, 38 or 45 characters, found " + std::to_string(text.size()));
  }
}

std::string uuid_text(const Uuid& id) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex(out, &id[i], 1);
  }
  return out;
}

Uuid new_uuid_v4() {
  // Thread-safe and idempotent; makes the generator ready before its first use on any thread.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
  Uuid id;
  randombytes_buf(id.data(), id.size());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace wsp
