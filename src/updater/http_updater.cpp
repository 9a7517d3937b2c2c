/*
 * Builds the updater from its settings, checks the endpoint's manifest for a newer release, and
 * installs that release. from_settings checks the first endpoint address, reads the minisign
 * public key and parses the running version, all once. do_check fetches and reads the manifest. It
 * returns an Update only when the manifest's version is greater than the running one and a package
 * exists for this platform. do_download_and_install checks the update's fields again and passes
 * install_version two steps: a fetch step and a signature check. Both steps work on the same open
 * file.
 */
#include "updater/http_updater.h"

#include "updater/fetch.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace wsp::updater {

namespace {

// A package of the size cap at about 150 KiB/s; stalls end sooner (fetch.cpp).
constexpr long kPackageSeconds = 30 * 60;
// The limit on the whole manifest transfer. Its byte cap is kManifestCap, so a slow server can
// hold the check for 30 seconds at most.
constexpr long kManifestSeconds = 30;

}  // namespace

Result<std::unique_ptr<HttpUpdater>> HttpUpdater::from_settings(const Json& settings, const std::string& running_version,
                                                                const std::filesystem::path& program) {
  std::unique_ptr<HttpUpdater> u(new HttpUpdater);
  auto endpoints = settings.find("endpoints");
  if (!settings.is_object() || endpoints == settings.end() || !endpoints->is_array() || endpoints->empty() ||
      !endpoints->front().is_string()) {
    return fail("the updater has no endpoint", ErrorKind::InvalidData);
  }
  // Only the first address in the endpoints array is used; any others are ignored.
  u->endpoint_ = endpoints->front().get<std::string>();
  if (auto st = check_download_url(u->endpoint_); !st) return fail(st.error());
  auto pubkey = settings.find("pubkey");
  if (pubkey == settings.end() || !pubkey->is_string()) return fail("the updater has no public key", ErrorKind::InvalidData);
  auto key = read_public_key(pubkey->get<std::string>());
  if (!key) return fail(key.error());
  u->key_ = *key;
  auto running = parse_semver(running_version);
  if (!running) return fail(running.error());
  u->running_ = *running;
  u->user_agent_ = "Wisplet/" + running_version;
  u->program_ = program;
  return u;
}

Result<std::optional<Update>> HttpUpdater::do_check() {
  auto body = fetch_to_memory(endpoint_, FetchLimits{15, kManifestSeconds, kManifestCap}, user_agent_);
  if (!body) return fail(body.error());
  auto manifest = read_manifest(*body);
  if (!manifest) return fail(manifest.error());
  // An equal or older release is not an error. The empty optional means there is nothing to
  // install.
  if (manifest->semver <= running_) return std::optional<Update>{};
  auto pkg = manifest->packages.find(this_platform());
  if (pkg == manifest->packages.end()) {
    return fail("release " + manifest->version + " has no package for " + this_platform(), ErrorKind::NotFound);
  }
  // The manifest reader has checked the signature's form; install reads it again from the text.
  return std::optional<Update>(Update{manifest->version, pkg->second.url, pkg->second.size, pkg->second.signature_text});
}

Status HttpUpdater::do_download_and_install(const Update& update) {
  auto layout = install_layout_of(program_);
  if (!layout) return fail(layout.error());
  auto sig = read_signature(update.signature);
  if (!sig) return fail(sig.error());
  // Size and address are checked here again instead of relying on the manifest reader. The size
  // becomes both the byte cap of the transfer and the most bytes verify_file will accept.
  if (update.size == 0 || update.size > kPackageCap) return fail("the package size is out of range", ErrorKind::InvalidData);
  if (auto st = check_download_url(update.url); !st) return st;
  return install_version(
      *layout, update.version,
      [&](int fd) { return fetch_to_file(update.url, fd, update.size, FetchLimits{15, kPackageSeconds, update.size}, user_agent_); },
      [&](int fd) { return verify_file(fd, update.size, key_, *sig); });
}

}  // namespace wsp::updater
