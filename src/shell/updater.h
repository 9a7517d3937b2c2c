#pragma once
// The updater plug-in of the seam: it fetches the release manifest, compares the offered version with
// the running one, and downloads, verifies and installs a release. Restarting is the shell's.

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"

namespace wsp {

// A newer release that a check found; the app reads only its version and hands it back to install.
struct Update {
  std::string version;    // as the manifest gives it
  std::string url;        // of the package
  std::uint64_t size = 0;
  std::string signature;  // the text of its minisign signature
};

class Updater {
 public:
  virtual ~Updater() = default;

  // Nothing when the offered version is not newer than the running one.
  Result<std::optional<Update>> check() { return do_check(); }
  // Downloads the package, checks its signature against the configured key before anything is
  // unpacked, and installs it so that the next start runs it; whatever fails, the running version
  // and what starts next stay as they were. Refused for an update without a version.
  Status download_and_install(const Update& update);

 private:
  virtual Result<std::optional<Update>> do_check() = 0;
  virtual Status do_download_and_install(const Update& update) = 0;
};

}  // namespace wsp
