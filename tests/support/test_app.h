#pragma once
// A fresh application on the fake shell with its configuration folder in a temporary directory.

#include <filesystem>

#include "core/app.h"
#include "shell/fake/fake_shell.h"
#include "support/files.h"

namespace wsp::test {

struct TestApp {
  TestApp();
  TempDir tmp;
  FakeShell shell;
  AppHandle app;
  std::filesystem::path config() const { return tmp.path() / "config" / "com.wisplet.desktop"; }
};

}  // namespace wsp::test
