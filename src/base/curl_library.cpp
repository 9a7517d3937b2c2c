#include "base/curl_library.h"

namespace wsp {

const Result<const CurlLibrary*>& curl_library() {
  static const Result<const CurlLibrary*> lib = []() -> Result<const CurlLibrary*> {
    static constexpr const char* names[] = {WSP_CURL_FUNCTIONS(WSP_LIBRARY_NAME)};
    auto found = open_library("libcurl.so.4", names);
    if (!found) return fail("HTTP client unavailable: " + found.error().message, ErrorKind::Unavailable);
    static CurlLibrary table;
    std::size_t i = 0;
    WSP_CURL_FUNCTIONS(WSP_LIBRARY_FILL)
    if (CURLcode rc = table.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
      return fail(std::string("HTTP client unavailable: ") + table.easy_strerror(rc), ErrorKind::Unavailable);
    }
    return &table;
  }();
  return lib;
}

}  // namespace wsp
