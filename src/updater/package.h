#pragma once
// Unpacking a verified release package: a tar archive (plain, gzip or xz) whose members all lie in one
// folder named after the release's version. Refused: absolute paths, "..", members outside that folder,
// links that lead out of it (also through other links), device files, FIFOs and sockets; set-id bits are
// dropped and nothing that exists is overwritten.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace wsp::updater {

struct UnpackLimits {
  std::uint64_t max_bytes = 1024ull * 1024 * 1024;  // all members' contents together
  std::uint64_t max_members = 100000;
};

// The member's path made plain ("./" and doubled "/" dropped); fails for an absolute path, a ".." part,
// or a path that does not lie in `top`.
Result<std::string> member_path(std::string_view name, std::string_view top);

// Whether a symbolic link at the plain member path `at` to `target` stays inside `top`, read as written.
bool link_stays_inside(std::string_view at, std::string_view target, std::string_view top);

// Unpacks the archive read from `fd` (from its start) into the existing folder `into`, which then holds
// `top`. On failure what was unpacked stays for the caller to remove.
Status unpack_package(int fd, const std::filesystem::path& into, std::string_view top, const UnpackLimits& limits);

}  // namespace wsp::updater
