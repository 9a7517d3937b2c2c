#pragma once
// UUID texts: the forms people and services write (32 digits, hyphenated, braced, URN; either case),
// the one form this program writes (lower-case hyphenated), and fresh random version-4 ids.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace wsp {

using Uuid = std::array<std::uint8_t, 16>;

// Fails with a text naming what is wrong (length, a character and its position, a misplaced group).
Result<Uuid> parse_uuid(std::string_view text);

// "6f1c2d3e-4b5a-4c6d-8e7f-0a1b2c3d4e5f"
std::string uuid_text(const Uuid& id);

// Random (libsodium), with the version 4 and RFC 4122 variant bits.
Uuid new_uuid_v4();

}  // namespace wsp
