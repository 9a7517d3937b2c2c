#include "shell/system.h"

namespace wsp {

Status System::open_url(const std::string& url) {
  if (url.empty() || url[0] == '-') return fail("not a URL: " + url, ErrorKind::Refused);
  return do_open_url(url);
}

}  // namespace wsp
