#pragma once
// The seam's rules as one table of cases that every backend must pass: the unit tests run it on the
// fake shell, the end-to-end tests on the GTK shell under Xvfb (wsp_shell_probe contract). Each case
// runs on the main thread of a shell that is up, and uses labels and ids of its own.

#include <string>
#include <vector>

#include "shell/shell.h"

namespace wsp::contract {

// What a case saw go wrong; empty when it passed.
class Checks {
 public:
  void expect(bool ok, const std::string& what);
  // `st` failed with exactly this kind and text.
  void refused(const Status& st, ErrorKind kind, const std::string& message, const std::string& what);
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
};

struct Case {
  const char* name;
  void (*run)(Shell& shell, Checks& checks);
};

// The windows of the cases load "index.html" of the shell's page table.
const std::vector<Case>& cases();

}  // namespace wsp::contract
