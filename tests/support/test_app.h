#pragma once
// A fresh application on the fake shell with its configuration folder in a temporary directory.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "shell/fake/fake_shell.h"

namespace wsp::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TestApp {
  TestApp();
  TempDir tmp;
  FakeShell shell;
  AppHandle app;
  std::filesystem::path config() const { return tmp.path() / "config" / "com.wisplet.desktop"; }
};

std::string read_text(const std::filesystem::path& p);
void write_text(const std::filesystem::path& p, const std::string& text);
mode_t file_mode(const std::filesystem::path& p);

// Sets the process umask for a scope.
struct ScopedUmask {
  explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
  ~ScopedUmask() { ::umask(old); }
  mode_t old;
};

}  // namespace wsp::test
