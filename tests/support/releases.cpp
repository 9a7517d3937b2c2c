#include "support/releases.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/sysmacros.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "updater/manifest.h"

namespace wsp::test {

namespace fs = std::filesystem;

std::string tar_gz(const std::vector<Member>& members) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* p, const void* buf, std::size_t n) -> la_ssize_t {
        static_cast<std::string*>(p)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.perm);
    archive_entry_set_mtime(e, 1700000000, 0);
    if (!m.hardlink.empty()) {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_hardlink(e, m.hardlink.c_str());
      archive_entry_set_size(e, 0);
    } else {
      archive_entry_set_filetype(e, m.type);
      if (m.type == S_IFLNK) archive_entry_set_symlink(e, m.data.c_str());
      if (m.type == S_IFREG) archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
      if (m.type == S_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    }
    archive_write_header(a, e);
    if (m.type == S_IFREG && m.hardlink.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::vector<Member> release_members(const std::string& version) {
  return {
      {version, S_IFDIR, "", 0755},
      {version + "/wisplet", S_IFREG, "#!/bin/sh\necho " + version + "\n", 0755},
      {version + "/binaries", S_IFDIR, "", 0755},
      {version + "/binaries/pointerveil", S_IFREG, "#!/bin/sh\n", 0755},
  };
}

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

SigningKey make_signing_key(const fs::path& dir) {
  fs::create_directories(dir);
  SigningKey k{dir / "key.pub", dir / "key.sec"};
  run("minisign -G -W -f -p " + quoted(k.pub) + " -s " + quoted(k.sec) + " >/dev/null");
  return k;
}

std::string SigningKey::configured() const {
  std::string file = read_text(pub);
  std::string out(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

std::string SigningKey::sign(const std::string& bytes, bool legacy) const {
  fs::path msg = sec.parent_path() / "message";
  write_text(msg, bytes);
  fs::path sig = sec.parent_path() / "message.minisig";
  run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " + quoted(sec) + " -m " + quoted(msg) + " -x " +
      quoted(sig) + " -t 'wisplet release' >/dev/null");
  return read_text(sig);
}

struct ReleaseServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::mutex m;
  std::map<std::string, std::pair<std::string, std::size_t>> bodies;
  std::map<std::string, int> hits;
};

ReleaseServer::ReleaseServer() : impl_(std::make_unique<Impl>()) {
  Impl* d = impl_.get();
  d->server.Get(".*", [d](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(d->m);
    d->hits[req.path]++;
    auto it = d->bodies.find(req.path);
    if (it == d->bodies.end()) {
      res.status = 404;
      return;
    }
    auto [body, cut] = it->second;
    if (cut == std::string::npos) {
      res.set_content(body, "application/octet-stream");
      return;
    }
    res.set_content_provider(body.size(), "application/octet-stream",
                             [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= cut) return false;  // ends the connection short
                               sink.write(body.data() + offset, cut - offset);
                               return true;
                             });
  });
  d->port = d->server.bind_to_any_port("127.0.0.1");
  d->thread = std::thread([d] { d->server.listen_after_bind(); });
  while (!d->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ReleaseServer::~ReleaseServer() {
  impl_->server.stop();
  impl_->thread.join();
}

void ReleaseServer::put(const std::string& path, std::string body, std::size_t cut_at) {
  std::lock_guard<std::mutex> l(impl_->m);
  impl_->bodies[path] = {std::move(body), cut_at};
}

std::string ReleaseServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

int ReleaseServer::hits(const std::string& path) {
  std::lock_guard<std::mutex> l(impl_->m);
  return impl_->hits[path];
}

std::string manifest_json(const std::string& version, const std::string& url, std::uint64_t size,
                          const std::string& signature) {
  nlohmann::json m = {{"version", version},
                      {"notes", "fixes"},
                      {"packages", {{updater::this_platform(), {{"url", url}, {"size", size}, {"signature", signature}}},
                                    {"linux-elsewhere", {{"url", url + ".other"}, {"size", 1}, {"signature", signature}}}}}};
  return m.dump();
}

fs::path lay_out_install(const fs::path& root, const std::string& version) {
  fs::path dir = root / "versions" / version;
  write_text(dir / "wisplet", "#!/bin/sh\necho " + version + "\n");
  fs::permissions(dir / "wisplet", fs::perms(0755));
  write_text(dir / "binaries" / "pointerveil", "#!/bin/sh\n");
  fs::create_directory_symlink("versions/" + version, root / "current");
  fs::create_directories(root / "bin");
  fs::create_symlink("../current/wisplet", root / "bin" / "wisplet");
  return dir / "wisplet";
}

std::map<std::string, std::string> tree_listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::ostringstream d;
    d << std::oct << st.st_mode << " ";
    if (S_ISLNK(st.st_mode)) d << "-> " << fs::read_symlink(p).string();
    if (S_ISREG(st.st_mode)) d << read_text(p);
    out[fs::relative(p, root).string()] = d.str();
  }
  return out;
}

}  // namespace wsp::test
