#include "support/comma_locale.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>

namespace wsp::test {

namespace {

constexpr const char* kLocale = "de_DE.UTF-8";

bool comma_decimal() {
  const std::lconv* lc = std::localeconv();
  return lc && lc->decimal_point && std::string(lc->decimal_point) == ",";
}

// The generated locale's folder; parallel test processes each build their own copy and keep the first.
std::string generate(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  auto target = root / kLocale;
  if (std::filesystem::exists(target / "LC_NUMERIC")) return {};
  auto staging = root / ("staging-" + std::to_string(::getpid()));
  std::filesystem::remove_all(staging, ec);
  std::filesystem::create_directories(staging, ec);
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + (staging / kLocale).string() + "' >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  // localedef warns with status 1 and still writes the locale.
  if (!std::filesystem::exists(staging / kLocale / "LC_NUMERIC")) {
    std::filesystem::remove_all(staging, ec);
    return "localedef failed (status " + std::to_string(rc) + "); scripts/setup installs the locales package";
  }
  std::filesystem::rename(staging / kLocale, target, ec);
  std::filesystem::remove_all(staging, ec);
  return {};
}

}  // namespace

ScopedCommaLocale::ScopedCommaLocale() {
  old_ = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, kLocale) && comma_decimal()) {
    active_ = true;
    return;
  }
  auto root = std::filesystem::path(WSP_TEST_BINARY_DIR) / "test-locales";
  problem_ = generate(root);
  if (!problem_.empty()) return;
  ::setenv("LOCPATH", root.c_str(), 1);
  active_ = std::setlocale(LC_NUMERIC, kLocale) && comma_decimal();
  if (!active_) problem_ = "the generated locale " + std::string(kLocale) + " does not switch LC_NUMERIC";
}

ScopedCommaLocale::~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }

}  // namespace wsp::test
