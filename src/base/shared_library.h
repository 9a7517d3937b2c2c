#pragma once
// Libraries that only some paths need (HTTP, archives) are opened when first used rather than by the
// loader before main, so that a launch neither maps nor relocates them and all they pull in.
//
// A library's table lists its functions once, as an X-macro of (prefix, name) pairs, and names each
// member without the prefix (libcurl's header makes some of its names macros):
//   #define WSP_Z_FUNCTIONS(X) X(z, libVersion) X(, compress)
//   struct Z { WSP_Z_FUNCTIONS(WSP_LIBRARY_SLOT) };  // Z::libVersion, Z::compress
// Its loader opens it once (a function-local static) and fills the table in the same order:
//   static constexpr const char* names[] = {WSP_Z_FUNCTIONS(WSP_LIBRARY_NAME)};
//   auto found = open_library("libz.so.1", names); ...; std::size_t i = 0; WSP_Z_FUNCTIONS(WSP_LIBRARY_FILL)
// Opened libraries are never closed.

#include <span>
#include <vector>

#include "base/result.h"

namespace wsp {

// Opens `soname` and finds each of `names` in it, in order. Fails with kind Unavailable and a text that
// names the library and what is missing.
Result<std::vector<void*>> open_library(const char* soname, std::span<const char* const> names);

}  // namespace wsp

// A member typed as the header declares the function, named without the prefix.
#define WSP_LIBRARY_SLOT(prefix, name) decltype(&::prefix##name) name = nullptr;
#define WSP_LIBRARY_NAME(prefix, name) #prefix #name,
// Fills `table.name` from `found` (what open_library found) at index `i`, which it advances.
#define WSP_LIBRARY_FILL(prefix, name) table.name = reinterpret_cast<decltype(table.name)>((*found)[i++]);
