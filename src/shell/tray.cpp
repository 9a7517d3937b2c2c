#include "shell/tray.h"

namespace wsp {

Unexpected Tray::no_tray(const std::string& id) { return fail("no tray " + id, ErrorKind::NotFound); }

Status Tray::create(TraySpec spec) {
  if (do_exists(spec.id)) return fail("a tray icon " + spec.id + " already exists", ErrorKind::Refused);
  return do_create(std::move(spec));
}

}  // namespace wsp
