#include "base/shared_library.h"

#include <dlfcn.h>

#include <string>

namespace wsp {

Result<std::vector<void*>> open_library(const char* soname, std::span<const char* const> names) {
  // RTLD_LOCAL: its names stay out of the way of every other library's lookups.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return fail(std::string("cannot load ") + soname + ": " + (why ? why : "not found"), ErrorKind::Unavailable);
  }
  std::vector<void*> found;
  found.reserve(names.size());
  for (const char* name : names) {
    ::dlerror();
    void* p = ::dlsym(handle, name);
    if (!p) {
      ::dlclose(handle);
      return fail(std::string(soname) + " has no " + name + ": it is older than this program needs",
                  ErrorKind::Unavailable);
    }
    found.push_back(p);
  }
  return found;
}

}  // namespace wsp
