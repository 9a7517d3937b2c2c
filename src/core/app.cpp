#include "core/app.h"

namespace wsp {

Result<std::filesystem::path> app_config_dir(App& app) {
  auto dir = app.shell.config_dir();
  if (!dir) return fail("无法取得应用设置目录", dir.error().kind);
  return dir;
}

}  // namespace wsp
