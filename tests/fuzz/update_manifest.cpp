// The release manifest: whatever the bytes, the reader answers with a manifest or its message. What it
// takes agrees with a general JSON reader member for member: its version is a semantic version, every
// package has a url, a size within the cap and a signature that reads as the one it holds.
#include "base/json.h"
#include "property.h"
#include "updater/manifest.h"

using namespace wsp;
using namespace wsp::updater;
using wsp::fuzz::printable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = wsp::fuzz::as_text(data, size);
  auto m = read_manifest(bytes);
  if (!m) {
    WSP_PROPERTY(!m.error().message.empty() && m.error().kind == ErrorKind::InvalidData, m.error().message);
    return 0;
  }
  WSP_PROPERTY(bytes.size() <= kManifestCap, printable(bytes));
  Json general = Json::parse(bytes, nullptr, false);
  WSP_PROPERTY(general.is_object(), printable(bytes));
  WSP_PROPERTY(general["version"] == m->version, printable(bytes));
  auto semver = parse_semver(m->version);
  WSP_PROPERTY(semver && *semver == m->semver && semver->build == m->semver.build, printable(bytes));

  const Json& packages = general["packages"];
  WSP_PROPERTY(packages.size() == m->packages.size(), printable(bytes));
  for (const auto& [platform, p] : m->packages) {
    WSP_PROPERTY(packages.contains(platform), printable(bytes));
    const Json& entry = packages[platform];
    WSP_PROPERTY(!p.url.empty() && entry["url"] == p.url, printable(bytes));
    WSP_PROPERTY(p.size >= 1 && p.size <= kPackageCap && entry["size"] == p.size, printable(bytes));
    WSP_PROPERTY(entry["signature"] == p.signature_text, printable(bytes));
    auto sig = read_signature(p.signature_text);
    WSP_PROPERTY(sig && *sig == p.signature, printable(p.signature_text));
  }
  return 0;
}
