#pragma once
// Base64 of RFC 4648 with the standard alphabet, read strictly: "=" padding required, nothing but the
// alphabet (no white space, no line breaks), and the unused low bits of the last symbol zero. So each
// byte string has exactly one text that reads as it.

#include <string>
#include <string_view>

#include "base/result.h"

namespace wsp {

// Fails with a text naming the fault and its offset (counted in bytes from 0).
Result<std::string> decode_base64_strict(std::string_view text);

std::string encode_base64(std::string_view bytes);

}  // namespace wsp
