#pragma once
// LC_NUMERIC switched to a locale that writes 1,5 for a scope, as GTK does on a German desktop. Where the
// system has no such locale, it is generated once into the build tree with localedef.

#include <string>

namespace wsp::test {

class ScopedCommaLocale {
 public:
  ScopedCommaLocale();
  ~ScopedCommaLocale();
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;
  bool active() const { return active_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string old_;
  bool active_ = false;
  std::string problem_;
};

}  // namespace wsp::test
