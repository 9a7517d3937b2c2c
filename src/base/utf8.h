#pragma once
// UTF-8 as the rest of the program reads it: well-formed per RFC 3629 (no overlong forms, no
// surrogates, nothing above U+10FFFF).

#include <string>
#include <string_view>

namespace wsp {

bool valid_utf8(std::string_view s);

// Each maximal ill-formed subsequence becomes one U+FFFD, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view s);

}  // namespace wsp
