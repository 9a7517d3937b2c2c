#pragma once
// A core on the fake shell, ready for the effect switches: a hidden settings window, one overlay
// of 1920 × 1080 points, the tray "main", and a resource folder whose "binaries" a test fills with
// scripted helpers. Helpers still running at the end are switched off and their readers awaited.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/effects.h"
#include "support/test_app.h"

namespace wsp {
// Readable menu items in failure messages.
void PrintTo(const MenuItem& item, std::ostream* os);
}  // namespace wsp

namespace wsp::test {

// "name target payload"; "wsp:state" alone, since its payload is checked where it matters.
std::string describe(const RecordedEvent& e);
std::vector<std::string> describe(const std::vector<RecordedEvent>& events);

// Polls until `pred` holds or `timeout` passes; returns whether it held.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

class CoreTest : public ::testing::Test {
 protected:
  CoreTest();
  ~CoreTest() override;

  App& app() { return *t.app; }
  FakeShell& shell() { return t.shell; }
  std::filesystem::path binaries() const { return t.tmp.path() / "resources" / "binaries"; }

  // Places tests/helpers/<script> (or any file) as binaries/<name>, executable.
  std::filesystem::path install_helper(const std::string& name, const std::filesystem::path& from);
  std::filesystem::path install_script(const std::string& name, const std::string& script);

  void add_skin(const std::string& pack_id, const Json& bundle, std::uint64_t revision = 1);
  Json last_state();
  bool settings_visible();

  // Readers hold an application handle until they end: remember the count before starting one.
  void remember_handles() { handles_ = t.app.use_count(); }
  bool reader_done() { return t.app.use_count() == handles_; }

  TestApp t;

 private:
  testing_hooks::ScopedHelperFallback no_fallback_;
  long handles_ = -1;
};

}  // namespace wsp::test
