#include "shell/updater.h"

namespace wsp {

Status Updater::download_and_install(const Update& update) {
  if (update.version.empty()) return fail("an update without a version", ErrorKind::Refused);
  return do_download_and_install(update);
}

}  // namespace wsp
