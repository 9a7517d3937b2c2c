#include "base/base64.h"

#include <sodium.h>

#include <cstdio>

namespace wsp {

namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string byte_text(char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned char>(c));
  return buf;
}

Unexpected invalid(const std::string& why) { return fail("invalid base64: " + why, ErrorKind::InvalidData); }

// Why libsodium refused `s`: the first fault from the start of the text.
Unexpected explain(std::string_view s) {
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (symbol_value(s[i]) < 0 && s[i] != '=') return invalid("invalid byte " + byte_text(s[i]) + " at offset " + std::to_string(i));
  }
  std::size_t pad = 0;
  while (pad < n && pad < 2 && s[n - 1 - pad] == '=') ++pad;
  std::size_t data_end = n - pad;
  for (std::size_t i = 0; i < data_end; ++i) {
    if (s[i] == '=') return invalid("misplaced padding at offset " + std::to_string(i));
  }
  if (n % 4 != 0) {
    if (pad == 0) return invalid("missing padding at offset " + std::to_string(n));
    return invalid("length " + std::to_string(n) + " is not a multiple of 4");
  }
  // Whole groups: the padding must fit the data symbols of the last group (one or two "=").
  if (pad > 0 && data_end % 4 < 2) return invalid("misplaced padding at offset " + std::to_string(data_end));
  if (data_end > 0) {
    std::size_t rem = data_end % 4;  // 2 or 3 symbols in a padded group: 4 or 2 bits unused
    int v = symbol_value(s[data_end - 1]);
    if ((rem == 2 && (v & 0x0F) != 0) || (rem == 3 && (v & 0x03) != 0)) {
      return invalid("non-zero unused bits in the last symbol at offset " + std::to_string(data_end - 1));
    }
  }
  return invalid("malformed text");
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  // libsodium's decoder takes every byte past ASCII for a symbol of the alphabet, so the alphabet is ours
  // to check.
  for (char c : text) {
    if (symbol_value(c) < 0 && c != '=') return explain(text);
  }
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                             /*ignore=*/nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
  // The whole text must have been read: libsodium stops quietly at the first byte it does not take.
  if (rc != 0 || end != text.data() + text.size()) return explain(text);
  out.resize(len);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace wsp
