#include "config/app_context.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "config/version.h"

namespace wsp::test {
namespace {

TEST(AppContext, Descriptor) {
  AppContext c = build_app_context(nullptr);
  EXPECT_EQ(c.product_name, "Wisplet");
  // The project's version, in the text and in its parts.
  EXPECT_EQ(c.version, WSP_VERSION);
  EXPECT_EQ(c.identifier, "com.wisplet.desktop");
  EXPECT_EQ(std::to_string(c.package.version.major) + "." + std::to_string(c.package.version.minor) + "." +
                std::to_string(c.package.version.patch),
            c.version);
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "settings");
  EXPECT_EQ(w.page, "settings.html");
  EXPECT_EQ(w.title, "Wisplet 设置");
  EXPECT_EQ(w.width, 440);
  EXPECT_EQ(w.height, 740);
  EXPECT_TRUE(w.centered);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_FALSE(w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_FALSE(c.options.content_security_policy);
  EXPECT_TRUE(c.options.transparent_windows);
  EXPECT_EQ(c.plugins.at("deep-link"), nlohmann::json::parse(R"({"desktop":{"schemes":["wisplet"]}})"));
  EXPECT_EQ(c.default_icon.pixels.size(), 1048576u);
  EXPECT_EQ(c.permission_manifests.size(), 16u);
  EXPECT_EQ(c.grants.size(), 104u);
}

TEST(AppContext, UpdaterKeyIsAMinisignPublicKeyFile) {
  AppContext c = build_app_context(nullptr);
  const auto& upd = c.plugins.at("updater");
  ASSERT_EQ(upd["endpoints"].size(), 1u);
  EXPECT_EQ(upd["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
  std::string key = upd["pubkey"];
  EXPECT_EQ(key.size(), 152u);

  AppSettings s = AppSettings::defaults();
  s.update_endpoint = "http://127.0.0.1:9/latest.json";
  AppContext c2 = build_app_context(nullptr, s);
  EXPECT_EQ(c2.plugins.at("updater")["endpoints"][0], "http://127.0.0.1:9/latest.json");
}

TEST(AppContext, OnlyATestBuildTakesTheUpdateKeyFromTheEnvironment) {
  ::setenv("WISPLET_UPDATE_PUBKEY", "a key of the tests", 1);
  ::setenv("WISPLET_UPDATE_ENDPOINT", "http://127.0.0.1:9/latest.json", 1);
  AppSettings s = AppSettings::from_environment();
  ::unsetenv("WISPLET_UPDATE_PUBKEY");
  ::unsetenv("WISPLET_UPDATE_ENDPOINT");
  EXPECT_EQ(s.update_pubkey, is_test_build() ? "a key of the tests" : AppSettings::defaults().update_pubkey);
  EXPECT_EQ(s.update_endpoint, "http://127.0.0.1:9/latest.json");
}

}  // namespace
}  // namespace wsp::test
