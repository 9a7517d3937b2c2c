#pragma once
// The release manifest at the update endpoint, a JSON object of this form (other members are ignored):
//
//   {"version": "0.9.5",
//    "packages": {"linux-x86_64": {"url": "https://…/wisplet-0.9.5-linux-x86_64.tar.gz",
//                                  "size": 9876543,
//                                  "signature": "untrusted comment: …\n…\ntrusted comment: …\n…\n"}}}
//
// "version" is a semantic version; each package is a tar archive (gzip or xz) holding one folder named
// after that version, "size" its exact length in bytes and "signature" the text of its .minisig file.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/semver.h"
#include "updater/minisign.h"

namespace wsp::updater {

inline constexpr std::size_t kManifestCap = 64 * 1024;
inline constexpr std::uint64_t kPackageCap = 256ull * 1024 * 1024;

struct Package {
  std::string url;
  std::uint64_t size = 0;
  Signature signature;
  std::string signature_text;
};

struct Manifest {
  std::string version;  // as the manifest writes it
  SemVer semver;
  std::map<std::string, Package> packages;  // by platform
};

// Bytes in, manifest out; anything over kManifestCap, not JSON or not of the form above fails.
Result<Manifest> read_manifest(std::string_view bytes);

// The platform key of this build's packages ("linux-x86_64", "linux-aarch64", ...).
std::string this_platform();

}  // namespace wsp::updater
