#pragma once
// The real updater behind the seam: libcurl for the manifest and the package, minisign signatures
// checked with libsodium, libarchive for the unpacking, the in-place install layout of install.h.

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/semver.h"
#include "shell/updater.h"
#include "updater/minisign.h"

namespace wsp::updater {

class HttpUpdater final : public Updater {
 public:
  // From the descriptor's updater settings ({"endpoints": [address], "pubkey": key}), the running
  // version and the running program's path; fails when the settings do not read.
  static Result<std::unique_ptr<HttpUpdater>> from_settings(const Json& settings, const std::string& running_version,
                                                            const std::filesystem::path& program);

 private:
  HttpUpdater() = default;
  Result<std::optional<Update>> do_check() override;
  Status do_download_and_install(const Update& update) override;

  std::string endpoint_;
  PublicKey key_;
  SemVer running_;
  std::string user_agent_;
  std::filesystem::path program_;
};

}  // namespace wsp::updater
