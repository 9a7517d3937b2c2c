#include "updater/http_updater.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/releases.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace wsp::test {
namespace {

namespace fs = std::filesystem;
using updater::HttpUpdater;

// An install of 0.9.4 at root/, a key pair, and a loopback server for the manifest and the packages.
class Updates : public ::testing::Test {
 protected:
  Updates() : key(make_signing_key(tmp.path() / "key")), program(lay_out_install(root(), "0.9.4")) {}

  fs::path root() const { return tmp.path() / "root"; }

  std::unique_ptr<HttpUpdater> updater(const std::string& running = "0.9.4", std::string pubkey = {}) {
    Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", pubkey.empty() ? key.configured() : pubkey}};
    auto u = HttpUpdater::from_settings(settings, running, program);
    EXPECT_TRUE(u) << u.error().message;
    return u ? std::move(*u) : nullptr;
  }

  // Publishes `package` as release `version`, signed by `signer`, announcing `size` (its own by default).
  void publish(const std::string& version, const std::string& package, const SigningKey* signer = nullptr,
               std::size_t size = 0, std::size_t cut_at = std::string::npos) {
    server.put("/p.tar.gz", package, cut_at);
    server.put("/latest.json", manifest_json(version, server.url("/p.tar.gz"), size ? size : package.size(),
                                             (signer ? *signer : key).sign(package)));
  }

  Result<std::optional<Update>> check() { return updater()->check(); }
  Status install() {
    auto u = updater();
    auto found = u->check();
    if (!found) return fail(found.error());
    if (!*found) return fail("no update");
    return u->download_and_install(**found);
  }

  TempDir tmp;
  ReleaseServer server;
  SigningKey key;
  fs::path program;
};

TEST_F(Updates, CheckOffersOnlyANewerVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.9.4", nullptr}, {"0.9.3", nullptr}, {"0.9.4+rebuilt", nullptr}, {"0.9.5-rc.1", "0.9.5-rc.1"}, {"0.10.0", "0.10.0"}};
  for (const auto& [offered, want] : cases) {
    publish(offered, "package");
    auto r = check();
    ASSERT_TRUE(r) << r.error().message;
    if (want) {
      ASSERT_TRUE(r->has_value()) << offered;
      EXPECT_EQ((*r)->version, want);
      EXPECT_EQ((*r)->url, server.url("/p.tar.gz"));
    } else {
      EXPECT_FALSE(r->has_value()) << offered;
    }
  }
}

TEST_F(Updates, CheckFailuresCarryTheirText) {
  auto missing = check();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "the update server answered 404 for " + server.url("/latest.json"));

  server.put("/latest.json", std::string(updater::kManifestCap + 1, ' '));
  auto large = check();
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().message.rfind("the download from " + server.url("/latest.json") + " is larger than 65536 bytes", 0), 0u);

  server.put("/latest.json", R"({"version":"1.0.0","packages":{}})");
  EXPECT_EQ(check().error().message, "release 1.0.0 has no package for " + updater::this_platform());

  Json unreachable = {{"endpoints", {"http://127.0.0.1:1/latest.json"}}, {"pubkey", key.configured()}};
  auto refused = HttpUpdater::from_settings(unreachable, "0.9.4", program).value()->check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Network);
  EXPECT_NE(refused.error().message.find("127.0.0.1"), std::string::npos) << refused.error().message;
}

TEST_F(Updates, SetUpRefusesBadSettings) {
  for (const Json& settings :
       {Json::object(), Json{{"endpoints", Json::array()}, {"pubkey", key.configured()}},
        Json{{"endpoints", {"http://updates.example/latest.json"}}, {"pubkey", key.configured()}},
        Json{{"endpoints", {"file:///etc/latest.json"}}, {"pubkey", key.configured()}},
        Json{{"endpoints", {server.url("/latest.json")}}}, Json{{"endpoints", {server.url("/latest.json")}}, {"pubkey", "AAAA"}}}) {
    EXPECT_FALSE(HttpUpdater::from_settings(settings, "0.9.4", program)) << settings.dump();
  }
  EXPECT_TRUE(HttpUpdater::from_settings(Json{{"endpoints", {"https://updates.example/latest.json"}}, {"pubkey", key.configured()}},
                                         "0.9.4", program));
}

TEST_F(Updates, InstallPutsTheNewVersionBesideAndSwapsTheLink) {
  auto before = tree_listing(root() / "versions" / "0.9.4");
  publish("0.9.5", tar_gz(release_members("0.9.5")));
  ASSERT_TRUE(install());
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.9.5");
  EXPECT_EQ(read_text(root() / "bin" / "wisplet"), "#!/bin/sh\necho 0.9.5\n");
  EXPECT_EQ(tree_listing(root() / "versions" / "0.9.4"), before);
  EXPECT_EQ(updater::launcher_of(program), root() / "bin" / "wisplet");
  // Nothing left over beside the versions.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root() / "versions")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0.9.4", "0.9.5"}));
}

TEST_F(Updates, FailedInstallsChangeNothing) {
  TempDir other_dir;
  SigningKey other = make_signing_key(other_dir.path());
  std::string good = tar_gz(release_members("0.9.5"));
  std::string tampered = good;
  tampered[tampered.size() / 2] ^= 0x20;
  auto climbing = release_members("0.9.5");
  climbing.push_back({"0.9.5/../../../escaped", S_IFREG, "x"});
  auto no_program = release_members("0.9.5");
  no_program.erase(no_program.begin() + 1);
  auto wrong_folder = release_members("0.9.4");  // an older release offered as a newer one

  struct Case {
    const char* what;
    std::function<void()> publish;
    std::string error_start;
  };
  const Case cases[] = {
      {"tampered", [&] { publish("0.9.5", good), server.put("/p.tar.gz", tampered); }, "the package's signature does not match it"},
      {"other key", [&] { publish("0.9.5", good, &other); }, "the package is signed with another key"},
      {"truncated", [&] { publish("0.9.5", good, nullptr, 0, good.size() / 2); }, "transfer closed with "},
      {"shorter than announced", [&] { publish("0.9.5", good, nullptr, good.size() + 10); }, "the download from "},
      {"longer than announced", [&] { publish("0.9.5", good, nullptr, good.size() - 10); }, "the download from "},
      {"climbs out", [&] { publish("0.9.5", tar_gz(climbing)); }, "the package holds a member that climbs out"},
      {"no program", [&] { publish("0.9.5", tar_gz(no_program)); }, "the package holds no program 0.9.5/wisplet"},
      {"another version's folder", [&] { publish("0.9.5", tar_gz(wrong_folder)); }, "the package holds a member outside"},
  };
  auto before = tree_listing(tmp.path());
  for (const auto& c : cases) {
    c.publish();
    auto u = updater();
    auto found = u->check();
    ASSERT_TRUE(found && *found) << c.what;
    Status st = u->download_and_install(**found);
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().message.rfind(c.error_start, 0), 0u) << c.what << ": " << st.error().message;
    // The key folder's "message" files change with each signature; the install does not.
    auto after = tree_listing(tmp.path());
    std::erase_if(after, [](const auto& kv) { return kv.first.rfind("key/", 0) == 0; });
    auto want = before;
    std::erase_if(want, [](const auto& kv) { return kv.first.rfind("key/", 0) == 0; });
    EXPECT_EQ(after, want) << c.what;
  }
}

TEST_F(Updates, AProgramOutsideAnInstallCannotInstall) {
  fs::path elsewhere = tmp.path() / "build" / "wisplet";
  write_text(elsewhere, "");
  publish("0.9.5", tar_gz(release_members("0.9.5")));
  Json settings = {{"endpoints", {server.url("/latest.json")}}, {"pubkey", key.configured()}};
  auto u = HttpUpdater::from_settings(settings, "0.9.4", elsewhere).value();
  auto found = u->check().value();
  ASSERT_TRUE(found);
  Status st = u->download_and_install(*found);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("this copy of Wisplet is not installed where it can update itself", 0), 0u);
  EXPECT_EQ(server.hits("/p.tar.gz"), 0);
  EXPECT_EQ(updater::launcher_of(elsewhere), elsewhere);
}

TEST_F(Updates, TwoInstallsAtOnceLeaveOneGoodInstall) {
  publish("0.9.5", tar_gz(release_members("0.9.5")));
  // Leftovers of an install that ended half way go too.
  fs::create_directories(root() / "versions" / ".staging-dead00" / "0.9.5");
  Status a, b;
  std::thread ta([&] { a = install(); });
  std::thread tb([&] { b = install(); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a) << a.error().message;
  EXPECT_TRUE(b) << b.error().message;
  EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.9.5");
  EXPECT_EQ(read_text(root() / "versions" / "0.9.5" / "wisplet"), "#!/bin/sh\necho 0.9.5\n");
  EXPECT_FALSE(fs::exists(root() / "versions" / ".staging-dead00"));
  EXPECT_LE(server.hits("/p.tar.gz"), 2);
}

}  // namespace
}  // namespace wsp::test
