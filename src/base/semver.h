#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release after "-" and build metadata after "+"),
// ordered by their precedence: build metadata counts for nothing, a pre-release comes before its release.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace wsp {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // the dot-separated identifiers after "-"; empty for a release
  std::string build;             // after "+"; kept, never compared

  // Precedence only: 1.0.0+a and 1.0.0+b are equal.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// The strict grammar: no leading zeros in numbers, no "v" in front, no empty identifier.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace wsp
