/*
 * Parses and checks the release manifest, and names this build's platform. read_manifest rejects
 * oversized input, or input holding a NUL byte, before parsing. It requires a version that parses
 * as a semantic version and a packages object. Each package entry needs a non-empty url, a size
 * from 1 to kPackageCap, and a signature text that read_signature accepts. One bad entry fails the
 * whole manifest, even an entry for another platform.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

namespace wsp::updater {

namespace {

Unexpected bad(const std::string& what) { return fail("the release manifest " + what, ErrorKind::InvalidData); }

}  // namespace

// Chosen at compile time from the target architecture macros. An unlisted architecture gives
// linux-unknown, which a manifest key would have to match exactly.
std::string this_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
  return "linux-unknown";
#endif
}

Result<Manifest> read_manifest(std::string_view bytes) {
  if (bytes.size() > kManifestCap) return bad("is larger than " + std::to_string(kManifestCap) + " bytes");
  // The JSON reader takes a NUL byte for the end of its input.
  if (bytes.find('\0') != std::string_view::npos) return bad("holds a NUL byte");
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(bytes);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what(), ErrorKind::InvalidData);
  }
  if (!doc.is_object()) return bad("is not a JSON object");
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return bad("has no version text");
  Manifest m;
  m.version = version->get<std::string>();
  auto semver = parse_semver(m.version);
  if (!semver) return bad("version: " + semver.error().message);
  m.semver = *semver;

  auto packages = doc.find("packages");
  if (packages == doc.end() || !packages->is_object()) return bad("has no packages");
  for (const auto& [platform, entry] : packages->items()) {
    std::string where = "package " + platform;
    if (!entry.is_object()) return bad(where + " is not an object");
    auto url = entry.find("url");
    auto size = entry.find("size");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || url->get<std::string>().empty()) return bad(where + " has no url");
    // is_number_unsigned rejects negative and fractional sizes before get<uint64_t>. A size of 0,
    // or one over 256 MiB, fails.
    if (size == entry.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
        size->get<std::uint64_t>() > kPackageCap) {
      return bad(where + " has no size from 1 to " + std::to_string(kPackageCap) + " bytes");
    }
    if (signature == entry.end() || !signature->is_string()) return bad(where + " has no signature");
    auto sig = read_signature(signature->get<std::string>());
    if (!sig) return bad(where + ": " + sig.error().message);
    // The signature text is kept beside its parsed form so the installer can read it again. The
    // map key is the platform name exactly as the manifest writes it.
    m.packages[platform] = Package{url->get<std::string>(), size->get<std::uint64_t>(), *sig, signature->get<std::string>()};
  }
  return m;
}

}  // namespace wsp::updater
