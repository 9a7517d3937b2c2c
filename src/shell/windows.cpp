#include "shell/windows.h"

namespace wsp {

Unexpected Windows::no_window(const std::string& label) {
  return fail("no window labelled " + label, ErrorKind::NotFound);
}

Status Windows::build(const std::string& label, const WindowOptions& options) {
  if (do_facts(label)) return fail("a window labelled " + label + " already exists", ErrorKind::Refused);
  return do_build(label, options);
}

Status Windows::make_overlay(const std::string& label) {
  auto facts = do_facts(label);
  if (!facts) return no_window(label);
  if (!facts->transparent || facts->decorations) {
    return fail("window " + label + " was not built as an overlay (transparent, undecorated)", ErrorKind::Refused);
  }
  return do_make_overlay(label);
}

Status Windows::focus(const std::string& label) {
  auto facts = do_facts(label);
  if (!facts) return no_window(label);
  if (facts->overlay) return fail("overlays take no focus", ErrorKind::Refused);
  return do_focus(label);
}

}  // namespace wsp
