#include "shell/environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace wsp {

namespace {

std::mutex g_mutex;
std::vector<StartValue> g_own;  // under g_mutex

bool is_own(std::string_view name) {
  return std::any_of(g_own.begin(), g_own.end(), [&](const StartValue& v) { return v.name == name; });
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value, bool replace) {
  std::lock_guard<std::mutex> l(g_mutex);
  const char* now = std::getenv(name.c_str());
  if (now && !replace) return;
  // The first value is the user's: a second setting keeps it.
  if (!is_own(name)) g_own.push_back({name, now ? std::optional<std::string>(now) : std::nullopt});
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<StartValue> own_variables() {
  std::lock_guard<std::mutex> l(g_mutex);
  return g_own;
}

ChildEnvironment::ChildEnvironment() {
  std::lock_guard<std::mutex> l(g_mutex);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (!is_own(entry.substr(0, entry.find('=')))) entries_.emplace_back(entry);
  }
  for (const auto& v : g_own) {
    if (v.value) entries_.push_back(v.name + "=" + *v.value);
  }
  for (auto& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

}  // namespace wsp
