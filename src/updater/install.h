#pragma once
// The install layout that updates in place, as `cmake --install` makes it:
//
//   <root>/versions/<version>/wisplet (and its binaries/ folder)   one folder per installed version
//   <root>/current -> versions/<version>                           the version that starts
//   <root>/bin/wisplet -> ../current/wisplet                        the launcher
//
// An install unpacks a new version beside the others and swaps `current` with one rename, so the
// running version is never touched and a failure at any step leaves the link as it was.

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace wsp::updater {

struct InstallLayout {
  std::filesystem::path root;
  std::filesystem::path versions;  // root/versions
  std::filesystem::path current;   // root/current, a symbolic link
  std::filesystem::path launcher;  // root/bin/<program name>
  std::string program_name;        // "wisplet"
};

// The layout of a program at <root>/versions/<version>/<name> whose <root>/current is a link; fails for
// a program that runs from anywhere else (a build tree).
Result<InstallLayout> install_layout_of(const std::filesystem::path& program);

// What starts the current version: the launcher of an updatable install, else the program itself.
std::filesystem::path launcher_of(const std::filesystem::path& program);

// Writes the package to the (open, empty) file `fd`; it is then checked and unpacked.
using FetchPackage = std::function<Status(int fd)>;
using CheckPackage = std::function<Status(int fd)>;

// Installs `version`: under an exclusive lock of the versions folder (two installs may run at once),
// in a staging folder beside the versions: fetch, check (before anything is unpacked), unpack, flush,
// rename into place, swap `current`. A version folder that exists already (a concurrent install of the
// same release) is only swapped to. Whatever fails, the staging folder goes and `current` stays.
Status install_version(const InstallLayout& layout, const std::string& version, const FetchPackage& fetch,
                       const CheckPackage& check);

}  // namespace wsp::updater
