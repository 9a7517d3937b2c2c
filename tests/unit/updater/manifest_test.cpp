/*
 * Checks that read_manifest turns a release manifest's JSON text into a version, its parsed
 * semantic version and per-platform packages, each with a URL, size and parsed minisign signature.
 * One test reads a manifest built by manifest_json. The other starts from a minimal manifest that
 * reads, then breaks it one rule at a time and expects each broken text to fail with a message
 * that begins with a given prefix.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/releases.h"

namespace wsp::test {
namespace {

using updater::read_manifest;

// A signature in minisign's four-line text form, used whole: the test expects it back verbatim as
// signature_text and read as pre-hashed.
const char* kSig =
    "untrusted comment: signature from minisign secret key\n"
    "RUQ1UfGJFP5N4ob7gRd4T+xgj9dO82qsl7Ubd4BuZkDYMbbBmsdVlTwt3Ou/b4p6n9rPbrh1r3VqDgOGX8bHA3wH/zBfDFeXSAQ=\n"
    "trusted comment: timestamp:1797349016\tfile:f\thashed\n"
    "qtFAAA8sdxd7oSSHGLbhReKlhRp5u52XqmQc7lYjWtcj0CoVRwvuBgF8VPI6nf38sHngF8dNjJnv1r4/840nAA==\n";

TEST(Manifest, ReadsVersionAndPackages) {
  auto m = read_manifest(manifest_json("0.9.5-rc.1", "https://example.invalid/p.tar.gz", 1234, kSig));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version, "0.9.5-rc.1");
  EXPECT_EQ(m->semver, parse_semver("0.9.5-rc.1").value());
  // at() throws if the host platform has no package, so a missing entry fails the test.
  const auto& p = m->packages.at(updater::this_platform());
  EXPECT_EQ(p.url, "https://example.invalid/p.tar.gz");
  EXPECT_EQ(p.size, 1234u);
  EXPECT_EQ(p.signature_text, kSig);
  EXPECT_TRUE(p.signature.prehashed);
  EXPECT_EQ(m->packages.size(), 2u);
}

TEST(Manifest, RefusesWhatDoesNotFit) {
  // dump() gives the signature as a quoted, escaped JSON string, ready to follow "signature": in
  // the hand-built texts.
  std::string sig = Json(kSig).dump();
  auto pkg = [&](const std::string& members) { return R"({"version":"1.0.0","packages":{"linux-x86_64":{)" + members + "}}}"; };
  std::string good = R"("url":"https://x/p","size":10,"signature":)" + sig;
  ASSERT_TRUE(read_manifest(pkg(good)));
  // Sizes -1, 0, 1.5 and 268435457 (2^28 + 1) all give the same "has no size" message. The last
  // case needs the explicit length 5 to keep its NUL, since a plain literal would end there.
  const std::pair<std::string, std::string> cases[] = {
      {"", "[json.exception.parse_error.101]"},
      {"[1]", "the release manifest is not a JSON object"},
      {R"({"packages":{}})", "the release manifest has no version text"},
      {R"({"version":"v1.0","packages":{}})", "the release manifest version: not a semantic version: \"v1.0\""},
      {R"({"version":"1.0.0"})", "the release manifest has no packages"},
      {R"({"version":"1.0.0","packages":{"linux-x86_64":"p"}})", "the release manifest package linux-x86_64 is not an object"},
      {pkg(R"("size":10,"signature":)" + sig), "the release manifest package linux-x86_64 has no url"},
      {pkg(R"("url":"https://x/p","size":-1,"signature":)" + sig), "the release manifest package linux-x86_64 has no size"},
      {pkg(R"("url":"https://x/p","size":0,"signature":)" + sig), "the release manifest package linux-x86_64 has no size"},
      {pkg(R"("url":"https://x/p","size":1.5,"signature":)" + sig), "the release manifest package linux-x86_64 has no size"},
      {pkg(R"("url":"https://x/p","size":268435457,"signature":)" + sig), "the release manifest package linux-x86_64 has no size"},
      {pkg(R"("url":"https://x/p","size":10)"), "the release manifest package linux-x86_64 has no signature"},
      {pkg(R"("url":"https://x/p","size":10,"signature":"RWQ=")"),
       "the release manifest package linux-x86_64: the package signature is not a minisign signature"},
      {std::string(updater::kManifestCap + 1, ' '), "the release manifest is larger than 65536 bytes"},
      {pkg(good) + std::string("\0junk", 5), "the release manifest holds a NUL byte"},
  };
  for (const auto& [text, want] : cases) {
    auto m = read_manifest(text);
    ASSERT_FALSE(m) << text;
    // rfind(want, 0) looks for want only at position 0, so a result of 0 means the message starts
    // with want.
    EXPECT_EQ(m.error().message.rfind(want, 0), 0u) << text << "\n  gave: " << m.error().message;
  }
}

}  // namespace
}  // namespace wsp::test
