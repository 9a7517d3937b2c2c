#pragma once
// What every harness shares. A property that fails aborts with its text, so libFuzzer keeps the input as a
// finding; the harness's own code keeps no state between inputs unless it says why.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace wsp::fuzz {

[[noreturn]] inline void property_failed(const char* property, const char* file, int line, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property failed: %s\n  %s\n", file, line, property, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The bytes as a C string literal, for the message of a failed property.
inline std::string printable(std::string_view s, std::size_t max = 400) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  out += s.size() > max ? "\"..." : "\"";
  return out;
}

}  // namespace wsp::fuzz

#define WSP_PROPERTY(cond, detail)                                                     \
  do {                                                                                 \
    if (!(cond)) ::wsp::fuzz::property_failed(#cond, __FILE__, __LINE__, (detail));    \
  } while (0)
