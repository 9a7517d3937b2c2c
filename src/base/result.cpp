#include "base/result.h"

#include <cstdio>
#include <cstdlib>

namespace wsp {

const char* error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Failed: return "failed";
    case ErrorKind::Io: return "io";
    case ErrorKind::Network: return "network";
    case ErrorKind::InvalidData: return "invalid data";
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::Refused: return "refused";
    case ErrorKind::Unavailable: return "unavailable";
  }
  return "unknown";
}

namespace detail {
void result_misuse(const char* what, const Error* error) {
  if (error) {
    std::fprintf(stderr, "wsp: %s (%s: %s)\n", what, error_kind_name(error->kind), error->message.c_str());
  } else {
    std::fprintf(stderr, "wsp: %s\n", what);
  }
  std::abort();
}
}  // namespace detail

}  // namespace wsp
