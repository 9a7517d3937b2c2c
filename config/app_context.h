#pragma once
// The application descriptor: everything the shell needs before it can start.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/semver.h"
#include "config/grants.h"
#include "config/page_table.h"
#include "config/version.h"

namespace wsp {

struct SettingsWindowSpec {
  std::string label = "settings";
  std::string page = "settings.html";
  std::string title = "Wisplet 设置";
  double width = 440;
  double height = 740;
  bool centered = true;
  bool create_at_start = true;
  bool visible = false;
  bool resizable = true;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool all_workspaces = false;
  bool fullscreen = false;
  bool maximized = false;
  bool content_protected = false;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string short_name;
  std::string authors;
  std::string description;
};

struct AppOptions {
  std::optional<std::string> content_security_policy;  // none: pages are served without one
  bool freeze_prototype = false;
  bool local_file_scheme = false;
  bool isolation = false;
  bool global_script_interface = true;
  bool transparent_windows = true;
  bool tray_icon = false;  // built at run time instead
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Values a build carries as defaults and that the environment may override (tests point them at loopback).
struct AppSettings {
  std::string update_endpoint;
  std::string update_pubkey;  // base64 of a minisign public-key file
  std::string website;
  std::string skins_service;

  static AppSettings defaults();
  // WISPLET_UPDATE_ENDPOINT, WISPLET_WEBSITE, WISPLET_SKINS_SERVICE; WISPLET_UPDATE_PUBKEY only in a test
  // build (configured with WSP_TEST_BUILD): a release build checks updates against its own key alone.
  static AppSettings from_environment();
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  PackageInfo package;
  std::vector<SettingsWindowSpec> windows;
  AppOptions options;
  std::map<std::string, nlohmann::json> plugins;
  RgbaImage default_icon;
  std::shared_ptr<const PageTable> pages;
  std::vector<std::string> permission_manifests;
  CommandGrantTable grants;
  std::string bundle_icon;
};

// `version` is the program's (a semantic version): the project's, unless the program was built as
// another release (src/main/CMakeLists.txt). The first form takes the built-in settings, before any
// environment override.
AppContext build_app_context(std::shared_ptr<const PageTable> pages, const std::string& version = WSP_VERSION);
AppContext build_app_context(std::shared_ptr<const PageTable> pages, const AppSettings& settings,
                             const std::string& version = WSP_VERSION);

// Whether this build is a test build (WSP_TEST_BUILD), which takes the update key from the environment.
bool is_test_build();

// The 44 × 44 tray icon, a PNG file.
const std::vector<std::uint8_t>& tray_icon_png();

}  // namespace wsp
