#pragma once
// libcurl, opened on the first request (see base/shared_library.h): its types and constants come from
// its header, its functions only from this table.

#include <curl/curl.h>

#include "base/result.h"
#include "base/shared_library.h"

namespace wsp {

#define WSP_CURL_FUNCTIONS(X)                                                                                \
  X(curl_, global_init) X(curl_, easy_init) X(curl_, easy_cleanup) X(curl_, easy_reset) X(curl_, easy_setopt) \
  X(curl_, easy_perform) X(curl_, easy_getinfo) X(curl_, easy_strerror) X(curl_, slist_append)              \
  X(curl_, slist_free_all) X(curl_, url) X(curl_, url_cleanup) X(curl_, url_set) X(curl_, url_get)          \
  X(curl_, url_strerror) X(curl_, free)

struct CurlLibrary {
  WSP_CURL_FUNCTIONS(WSP_LIBRARY_SLOT)
};

// Loaded and globally initialised once, from any thread; the error says why HTTP is unavailable.
const Result<const CurlLibrary*>& curl_library();

}  // namespace wsp
