#pragma once
// Releases for the updater's tests: tar archives written member by member (unsafe ones included),
// keys and signatures made by the real minisign program, a loopback HTTP server for the manifest and
// the packages, and an install laid out as `cmake --install` lays it out.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/files.h"

namespace wsp::test {

struct Member {
  std::string name;
  mode_t type = S_IFREG;  // S_IFREG, S_IFDIR, S_IFLNK, S_IFCHR, S_IFIFO
  std::string data;       // contents, or the target of a link
  mode_t perm = 0644;
  std::string hardlink;   // a hard link to this member
};

// A gzip-compressed tar archive of the members, in order.
std::string tar_gz(const std::vector<Member>& members);
// The members of a release: "<version>/" with an executable "wisplet" that says its version, and a helper.
std::vector<Member> release_members(const std::string& version);

// A minisign key pair made by the minisign program in `dir` (no password).
struct SigningKey {
  std::filesystem::path pub, sec;
  std::string configured() const;  // base64 of the public-key file, as the descriptor carries it
  // The .minisig text for `bytes`; pre-hashed unless `legacy`.
  std::string sign(const std::string& bytes, bool legacy = false) const;
};
SigningKey make_signing_key(const std::filesystem::path& dir);

// Serves fixed bodies on 127.0.0.1 at a port of its own. A body can be cut: the answer announces its
// full length and the connection ends after `cut_at` bytes.
class ReleaseServer {
 public:
  ReleaseServer();
  ~ReleaseServer();
  void put(const std::string& path, std::string body, std::size_t cut_at = std::string::npos);
  std::string url(const std::string& path) const;
  int hits(const std::string& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A manifest offering `version` for this platform.
std::string manifest_json(const std::string& version, const std::string& url, std::uint64_t size,
                          const std::string& signature);

// An install at `root` as `cmake --install` makes it, with `version` current. Returns the program path.
std::filesystem::path lay_out_install(const std::filesystem::path& root, const std::string& version);

// Every file below `root` with its kind, mode, contents or link target: equal listings, equal trees.
std::map<std::string, std::string> tree_listing(const std::filesystem::path& root);

}  // namespace wsp::test
