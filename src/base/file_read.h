#pragma once
// Reading a whole small file that someone else may have put in our place: only a regular file is read
// (a named pipe would block, a device never end), and only up to a size it has any business having.

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace wsp {

// Failures carry the system's text; kind NotFound when nothing is there (also when a folder on the way
// is a file), Io otherwise (a folder gives
// "Is a directory (os error 21)").
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace wsp
