#include "config/app_context.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/build_defaults.h"
#include "config/version.h"

namespace wsp {

namespace {

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A soft four-pointed sparkle on transparency; only windows without an icon of their own show it.
RgbaImage make_default_icon() {
  RgbaImage img;
  img.width = img.height = 512;
  img.pixels.assign(512u * 512u * 4u, 0);
  const double c = 255.5;
  for (int y = 0; y < 512; ++y) {
    for (int x = 0; x < 512; ++x) {
      double dx = std::abs(x - c) / 230.0, dy = std::abs(y - c) / 230.0;
      double v = std::sqrt(dx) + std::sqrt(dy);
      double a = std::clamp((1.0 - v) * 40.0, 0.0, 1.0);
      if (a <= 0) continue;
      double t = (x + y) / 1024.0;
      std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * 512 + x) * 4];
      p[0] = 255;
      p[1] = static_cast<std::uint8_t>(200 - 90 * t);
      p[2] = static_cast<std::uint8_t>(60 + 140 * t);
      p[3] = static_cast<std::uint8_t>(255 * a);
    }
  }
  return img;
}

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::move(fallback);
}

}  // namespace

AppSettings AppSettings::defaults() {
  AppSettings s;
  s.update_endpoint = "https://releases.wisplet.app/latest.json";
  s.update_pubkey = base64(WSP_DEFAULT_PUBKEY_FILE);
  s.website = "https://wisplet.app";
  s.skins_service = "https://skins.wisplet.app";
  return s;
}

AppSettings AppSettings::from_environment() {
  AppSettings s = defaults();
  s.update_endpoint = env_or("WISPLET_UPDATE_ENDPOINT", s.update_endpoint);
  if (is_test_build()) s.update_pubkey = env_or("WISPLET_UPDATE_PUBKEY", s.update_pubkey);
  s.website = env_or("WISPLET_WEBSITE", s.website);
  s.skins_service = env_or("WISPLET_SKINS_SERVICE", s.skins_service);
  return s;
}

bool is_test_build() { return WSP_TEST_BUILD != 0; }

AppContext build_app_context(std::shared_ptr<const PageTable> pages, const std::string& version) {
  return build_app_context(std::move(pages), AppSettings::defaults(), version);
}

AppContext build_app_context(std::shared_ptr<const PageTable> pages, const AppSettings& settings,
                             const std::string& version) {
  AppContext c;
  c.product_name = "Wisplet";
  c.version = version;
  c.identifier = "com.wisplet.desktop";
  // The build checks that the version reads (src/main/CMakeLists.txt).
  c.package = {"Wisplet", parse_semver(version).value_or(SemVer{}), "wisplet", "Wisplet", "Wisplet desktop edition"};
  c.windows.push_back(SettingsWindowSpec{});
  c.options = AppOptions{};
  c.plugins["deep-link"] = {{"desktop", {{"schemes", {"wisplet"}}}}};
  c.plugins["updater"] = {{"endpoints", {settings.update_endpoint}}, {"pubkey", settings.update_pubkey}};
  c.default_icon = make_default_icon();
  c.pages = std::move(pages);
  c.permission_manifests = {"core",         "core:app",   "core:event",     "core:image",
                            "core:menu",    "core:path",  "core:resources", "core:tray",
                            "core:webview", "core:window", "autostart",     "deep-link",
                            "dialog",       "global-shortcut", "process",   "updater"};
  c.grants = build_command_grants();
  c.bundle_icon = "icons/icon.icns";
  return c;
}

}  // namespace wsp
